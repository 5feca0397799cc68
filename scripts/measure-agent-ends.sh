#!/usr/bin/env bash
# Measures, under Wine, what happens to new Run values when the session's agent of the guard
# service is ended again and again while they arrive: each round starts the agent (/load),
# writes one value, and ends the agent hard. Counts the values left standing, those recorded in
# the user's protected Appeared store, and the notices still waiting for an agent. Puts back
# everything it touches.
#
#   scripts/measure-agent-ends.sh [--rounds N] [BUILD_DIR]
#
# BUILD_DIR: a Windows build (default $KEELHOLD_BUILD/win64) with bin/Keelhold.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

rounds=100
build=
while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win64}
exe=$build/bin/Keelhold.exe
[[ -f $exe ]] || { echo "no $exe: build the Keelhold target first" >&2; exit 1; }

keelhold_display
keelhold_wineprefix

prefix=KhAgentEnd
command='C:\keelhold-agent-ends\probe.exe'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wreg() { wine reg "$@" >/dev/null 2>&1; }
sid=$(wine reg query HKEY_USERS 2>/dev/null | tr -d '\r' | grep -o 'S-1-5-21-[0-9-]*$' | head -1)
[[ -n $sid ]] || { echo "no user hive under HKEY_USERS" >&2; exit 1; }
part="HKLM\\SOFTWARE\\Keelhold\\Users\\$sid"
# Wine ends its services once no program of the user runs: one waits meanwhile.
wine cmd /c "ping -n 3600 127.0.0.1 >nul" >/dev/null 2>&1 &
keepalive=$!

agents() { pgrep -f 'Keelhold.exe /load' || true; }
cleanup() {
    set +e
    for pid in $(agents); do kill -9 "$pid" 2>/dev/null; done
    wine "$exe" /removeservice >/dev/null 2>&1
    wreg delete "$part" /f /reg:64
    wreg delete 'HKLM\SOFTWARE\Keelhold\Users' /f /reg:64
    for i in $(seq 1 "$rounds"); do wreg delete "$run_key" /v "$prefix$i" /f; done
    # The keep-alive's own Windows program outlives its launcher: the prefix's server ends it.
    kill "$keepalive" 2>/dev/null
    wineserver -k >/dev/null 2>&1
    [[ -n ${KEELHOLD_STARTED_XVFB:-} ]] && kill "$KEELHOLD_STARTED_XVFB" 2>/dev/null
}
trap cleanup EXIT

wine "$exe" /installservice >/dev/null 2>&1
wreg add "$part\\Settings" /v Enabled /d True /f /reg:64
sleep 2
start=$(date +%s)
for i in $(seq 1 "$rounds"); do
    wine "$exe" /load >/dev/null 2>&1 &
    sleep 1
    wreg add "$run_key" /v "$prefix$i" /d "$command" /f
    sleep 0.2
    for pid in $(agents); do kill -9 "$pid" 2>/dev/null; done
done
sleep 3
elapsed=$(($(date +%s) - start))

standing=$(wine reg query "$run_key" 2>/dev/null | tr -d '\r' | grep -c "^ *$prefix[0-9]* " || true)
recorded=$(wine reg query "$part\\Appeared" /reg:64 2>/dev/null | tr -d '\r' |
    grep -c "^ *$prefix[0-9]*}" || true)
waiting_file=$(find "$WINEPREFIX/drive_c" -path "*$sid*" -name Waiting.dat 2>/dev/null | head -1)
waiting=0
[[ -n $waiting_file ]] && waiting=$(grep -ao "$prefix[0-9]*" "$waiting_file" | sort -u | wc -l)
echo "rounds (agent started, value written, agent ended): $rounds in ${elapsed}s"
echo "values left standing in the Run key:                $standing"
echo "values recorded in the protected Appeared store:    $recorded"
echo "values neither taken out nor recorded (lost):       $((rounds - recorded - standing))"
echo "notices still waiting for an agent:                 $waiting"
