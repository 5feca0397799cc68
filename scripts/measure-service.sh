#!/usr/bin/env bash
# Measures, under Wine and in one run, how fast a flood of new Run values is taken out by an
# ideal guard (the probe itself: record each value, then delete it), by the log-on instance
# and by the guard service, and the latency from write to gone of both guards. Puts back
# everything it touches.
#
#   scripts/measure-service.sh [--flood N] [--count N] [BUILD_DIR]
#
# BUILD_DIR: a Windows build (default $KEELHOLD_BUILD/win64) with bin/Keelhold.exe and
# bin/block-latency-probe.exe. --flood: values written at once (default 5000); --count: values
# per latency pattern (default 10).
# The log-on instance's part runs scripts/measure-block-latency.sh with the same flood.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

flood=5000
count=10
build=
while (($#)); do
    case $1 in
    --flood) flood=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win64}
exe=$build/bin/Keelhold.exe
probe=$build/bin/block-latency-probe.exe
[[ -f $exe ]] || { echo "no $exe: build the Keelhold target first" >&2; exit 1; }
cmake --build "$build" --target block-latency-probe >/dev/null

keelhold_display
keelhold_wineprefix

prefix=KeelholdService
command='C:\keelhold-latency\probe.exe'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wreg() { wine reg "$@" >/dev/null 2>&1; }
sid=$(wine reg query HKEY_USERS 2>/dev/null | tr -d '\r' | grep -o 'S-1-5-21-[0-9-]*$' | head -1)
[[ -n $sid ]] || { echo "no user hive under HKEY_USERS" >&2; exit 1; }
part="HKLM\\SOFTWARE\\Keelhold\\Users\\$sid"

cleanup() {
    set +e
    wine "$exe" /removeservice >/dev/null 2>&1
    wreg delete "$part" /f /reg:64
    wreg delete 'HKLM\SOFTWARE\Keelhold\Users' /f /reg:64
    wine "$probe" clean "$prefix" >/dev/null 2>&1
    [[ -n ${KEELHOLD_STARTED_XVFB:-} ]] && kill "$KEELHOLD_STARTED_XVFB" 2>/dev/null
}
trap cleanup EXIT

echo "== ideal guard (records each value, then deletes it)"
# The ideal guard watches for a bounded time, which the flood ends well within.
wine "$probe" ideal 40 "$prefix" >/dev/null 2>&1 &
ideal=$!
sleep 3
wine "$probe" flood "$flood" "$prefix" "$command" | tr -d '\r'
wait "$ideal" || true
wine "$probe" clean "$prefix" >/dev/null 2>&1
wreg delete 'HKCU\Software\KeelholdIdealRecords' /f || true

echo "== the log-on instance (user space)"
scripts/measure-block-latency.sh --count "$count" --flood "$flood" "$build" || true

echo "== the guard service"
wine "$exe" /installservice >/dev/null 2>&1
wreg add "$part\\Settings" /v Enabled /d True /f /reg:64
wreg add "$run_key" /v "${prefix}Warmup" /d "$command" /f
for _ in $(seq 1 60); do
    wine reg query "$run_key" /v "${prefix}Warmup" >/dev/null 2>&1 || break
    sleep 0.5
done
sleep 2
# The service shows no alerts: its "alerts visible" lines time the same thing again.
wine "$probe" patterns "$count" "$prefix" "$command" | tr -d '\r' || true
wine "$probe" flood "$flood" "$prefix" "$command" | tr -d '\r'
wreg delete "$part\\Appeared" /f /reg:64 || true

