#!/usr/bin/env bash
# Times the log-on instance's launch of allowed entries under Wine, for one Windows build: N
# records (50) in the user's allowed store, each starting the launch probe, from the start of
# Keelhold.exe /load until every probe has started, over several runs (5).
#
#   scripts/measure-launch.sh [--count N] [--runs N] [BUILD_DIR]
#
# BUILD_DIR: a Windows build with its tests built (default $KEELHOLD_BUILD/win; the 64-bit one is
# $KEELHOLD_BUILD/win64). It restores everything it touches.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

count=50
runs=5
build=
while (($#)); do
    case $1 in
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win}
cmake --build "$build" --target launch-timing Keelhold launch_probes >/dev/null
keelhold_display
trap keelhold_cleanup EXIT
keelhold_wineprefix
# The probe of the build's own machine type, as an installed program of that build would be.
probe=khprobe32.exe
if grep -q x86_64 "$build/CMakeCache.txt"; then probe=khprobe64.exe; fi
wine "$build/bin/launch-timing.exe" "$(winepath -w "$build/tests/fixtures/$probe")" "$count" "$runs" |
    tr -d '\r'
