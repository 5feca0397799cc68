#!/usr/bin/env bash
# Measures the history of changes in both flavours: the cost of recording one event and of
# reading 10,000 back, and the size of 10,000 events on disk. Natively through the Release
# benchmark (bench_history, the substitute store's flavour), under Wine through
# history-timing.exe of a Windows build (the registry flavour's history file).
#
#   scripts/measure-history.sh [WINDOWS_BUILD_DIR]
#
# WINDOWS_BUILD_DIR: default $KEELHOLD_BUILD/win64, with bin/history-timing.exe. The native
# benchmark is built in $KEELHOLD_BUILD/bench (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

build=${1:-$KEELHOLD_BUILD/win64}
bench=$KEELHOLD_BUILD/bench
cmake -S . -B "$bench" -DCMAKE_BUILD_TYPE=Release -DKEELHOLD_BENCH=ON -DKEELHOLD_TESTS=OFF >/dev/null
cmake --build "$bench" -j2 --target bench_history >/dev/null
echo "== native (Release)"
"$bench/bench/bench_history" --benchmark_min_time=0.5

exe=$build/bin/history-timing.exe
[[ -f $exe ]] || { echo "no $exe: build the history-timing target first" >&2; exit 1; }
keelhold_wineprefix
echo "== Windows build under Wine"
wine "$exe" 2>/dev/null | tr -d '\r'
