#!/usr/bin/env bash
# Measures, under Wine, how long the main window's facts worker takes to read the facts of 200
# program files (version resource, signature, icon): 100 copies of the signed test fixture and
# the system folder's programs, cold and from the cache.
#
#   scripts/measure-facts.sh [--runs N] [--threads N] [--prepare] [BUILD_DIR]
#
# --threads N: the facts worker's threads (default: as the window chooses, two to four).
# --prepare: the threads get ready first, as a window has them do while it reads its list
# (their time is printed apart).
# BUILD_DIR: a Windows build (default $KEELHOLD_BUILD/win); the Wine prefix is $WINEPREFIX as
# scripts/env.sh sets it. The copies go into the prefix's temporary folder and are removed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

runs=3
threads=0
prepare=0
build=
while (($#)); do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --prepare) prepare=1; shift ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win}
cmake --build "$build" --target facts-timing fact_fixtures >/dev/null
keelhold_wineprefix
wine "$build/bin/facts-timing.exe" "$(winepath -w "$build/tests/fixtures/signed.exe")" "$runs" "$threads" "$prepare" |
    tr -d '\r'
