#!/usr/bin/env bash
# Kills the log-on instance at random moments while it takes in 20 Run values and 5
# Startup-folder items, round after round, under Wine, and counts entries lost or duplicated.
#
#   scripts/kill-faults.sh [--rounds N] [--seed S] [BUILD_DIR]
#
# BUILD_DIR: a Windows build (default $KEELHOLD_BUILD/win). Exit code 0 when nothing was lost
# or duplicated. ctest runs ten rounds of it as "kill_faults".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

rounds=200
seed=
build=
while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    -h | --help) sed -n '2,8p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win}
cmake --build "$build" --target kill-faults >/dev/null
keelhold_display
trap keelhold_cleanup EXIT
keelhold_wineprefix
wine "$build/bin/kill-faults.exe" "$rounds" $seed | tr -d '\r'
