#!/usr/bin/env bash
# Measures, under Wine, how fast a Keelhold log-on instance blocks new Run values, or the CPU
# it uses while idle. Puts back everything it touches.
#
#   scripts/measure-block-latency.sh [--count N] [--flood N] [--policy] [--idle SECONDS] [--fresh]
#                                    [--fighter SECONDS] [BUILD_DIR]
#
# BUILD_DIR: a Windows build (default $KEELHOLD_BUILD/win) with bin/Keelhold.exe; the Wine
# prefix is $WINEPREFIX as scripts/env.sh sets it. The product itself, with real timings. The
# instance runs with Settings/Enabled "True"; the support site points at a closed loopback
# port.
#
# Latency (default): block-latency-probe writes values into
# HKCU\Software\Microsoft\Windows\CurrentVersion\Run with RegSetValueExW and times each from
# its write to its removal, in four patterns: N values (default 20) 1 s apart, N values
# 300 ms apart, three bursts of ten at once, and the names of the first pattern written again
# 300 ms apart (N 0: none); first with the alerts of their
# command line hidden (Settings "Hide"), then with the alerts shown. Per pattern the median and the worst.
# Then a flood: N values (default 5000, 0 for none) at once with alerts hidden, and the time
# until all are gone. The records go into the user's Appeared store; the probe deletes them.
# --policy: the same into the user's policy Run key,
# HKCU\Software\Microsoft\Windows\CurrentVersion\Policies\Explorer\Run, which the probe
# creates when it is missing (and the script deletes again afterwards).
# --idle SECONDS: the utime+stime (from /proc) of the idle instance, and of the prefix's
# wineserver, over SECONDS; then the instance's resident memory (all, its own, shared files).
# --fresh: in a Wine prefix made for this run alone (wineboot -i), as a new user's profile
# is, and removed afterwards.
# --fighter SECONDS: after the rest, a program that writes its value back within a millisecond
# of seeing it gone, for SECONDS: the share of the time its value stood in the Run key.
# --points N: instead of the patterns and the flood, N writes (1 s apart) at one point of each
# further kind, each timed from its write until the guard has changed it: the user's log-on
# script (a log-on value), the user's Startup folder location (a log-on value with a default
# written back) and an image's Debugger (a value in a subkey, the machine's). Best with --fresh:
# their records stay in the Appeared stores.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

count=20
flood=5000
idle=
policy=
fresh=
fighter=0
points=0
build=
while (($#)); do
    case $1 in
    --count) count=$2; shift 2 ;;
    --flood) flood=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --policy) policy=1; shift ;;
    --fighter) fighter=$2; shift 2 ;;
    --points) points=$2; shift 2 ;;
    --fresh)
        WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/keelhold-fresh-prefix.XXXXXX")
        export WINEPREFIX
        fresh=$WINEPREFIX
        shift ;;
    -h | --help) sed -n '2,36p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win}
exe=$build/bin/Keelhold.exe
probe=$build/bin/block-latency-probe.exe
[[ -f $exe ]] || { echo "no $exe: build the Keelhold target first" >&2; exit 1; }

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
policy_path='Software\Microsoft\Windows\CurrentVersion\Policies\Explorer\Run'
user_key='HKCU\Software\Keelhold'
settings_key=$user_key'\Settings'
hide_key=$user_key'\Hide'
update_key=$user_key'\UpdateCheck'
prefix=KeelholdLatency
command='C:\keelhold-latency\probe.exe'

wreg() { wine reg "$@" >/dev/null 2>&1; }
# Keelhold's own settings are written as Keelhold writes them (recorded in its ledger): a
# setting reg.exe wrote would be another program's, which the guard does not follow.
setting() { wine "$probe" setting "$@" >/dev/null 2>&1; }
# The data of a REG_SZ value, or status 1 when it is missing.
reg_get() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v n="$2" 'index($0, "    " n "    REG_SZ    ") == 1 {
            print substr($0, length("    " n "    REG_SZ    ") + 1); found = 1 }
            END { exit !found }'
}
# Puts a saved setting back, or deletes it when there was none.
setting_restore() { # section name saved-or-empty had(0/1)
    if [[ $4 == 1 ]]; then
        setting "$1" "$2" "$3"
    else
        setting "$1" "$2" || true
    fi
}
# utime+stime of a process in clock ticks.
cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    awk '{ print $12 + $13 }' <<<"$stat"
}
# The Linux process of this prefix whose name matches a pattern (a Windows program, the
# wineserver).
find_pid() {
    local p
    for p in /proc/[0-9]*; do
        [[ $(cat "$p/comm" 2>/dev/null) == $1 ]] || continue
        tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}

keelhold_display
keelhold_wineprefix

had_policy=1
if [[ -n $policy ]]; then
    export KEELHOLD_PROBE_KEY=$policy_path
    wreg query "HKCU\\$policy_path" || had_policy=0
fi

cmake --build "$build" --target block-latency-probe >/dev/null

# What is put back at the end. The instance's update check writes its date of the month.
had_enabled=0 had_site=0 had_hide=0 had_update=0 had_user=0
old_enabled=$(reg_get "$settings_key" Enabled) && had_enabled=1
old_site=$(reg_get "$settings_key" SupportSite) && had_site=1
old_hide=$(reg_get "$hide_key" "$command") && had_hide=1
old_update=$(reg_get "$update_key" Keelhold) && had_update=1
wreg query "$user_key" && had_user=1
shell_pid=

cleanup() {
    set +e
    if [[ -n $shell_pid ]] && kill -0 "$shell_pid" 2>/dev/null; then
        # The way the guard switch stops it: the instance ends at its next check.
        setting Settings Enabled False
        for _ in $(seq 1 150); do
            kill -0 "$shell_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$shell_pid" 2>/dev/null; then
            echo "the instance did not end; killing process $shell_pid" >&2
            kill "$shell_pid"
        fi
        wait "$shell_pid" 2>/dev/null
    fi
    # The values and their records, in the Run key and the user's Appeared store.
    wine "$probe" clean "$prefix" >/dev/null 2>&1
    setting_restore Settings Enabled "$old_enabled" "$had_enabled"
    setting_restore Settings SupportSite "$old_site" "$had_site"
    setting_restore Hide "$command" "$old_hide" "$had_hide"
    setting_restore UpdateCheck Keelhold "$old_update" "$had_update"
    # Keys this run made (empty now) go too.
    [[ $had_user == 1 ]] || wreg delete "$user_key" /f
    [[ $had_policy == 1 ]] || wreg delete "HKCU\\$policy_path" /f
    if [[ -n $KEELHOLD_STARTED_XVFB ]]; then
        kill "$KEELHOLD_STARTED_XVFB" 2>/dev/null
    fi
    if [[ -n $fresh ]]; then
        wineserver -k 2>/dev/null
        rm -rf "$fresh"
    fi
}
trap cleanup EXIT

setting Settings Enabled True
setting Settings SupportSite http://127.0.0.1:1
setting Hide "$command" 1
# A value for the first check: once it is gone, the instance runs and watches.
wreg add "$run_key" /v "${prefix}Warmup" /t REG_SZ /d "$command" /f

wine "$exe" /load >/dev/null 2>&1 &
shell_pid=$!
for _ in $(seq 1 120); do
    reg_get "$run_key" "${prefix}Warmup" >/dev/null || break
    sleep 0.5
done
if reg_get "$run_key" "${prefix}Warmup" >/dev/null; then
    echo "the log-on instance did not take the first value within a minute" >&2
    exit 1
fi
sleep 2 # the run that follows its own delete

if ((points > 0)); then
    ifeo='SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options'
    folders='Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
    old_startup=$(wine reg query "HKCU\\$folders" /v StartUp 2>/dev/null | tr -d '\r' |
        awk 'tolower($1) == "startup" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' || true)
    KEELHOLD_PROBE_KEY=Environment wine "$probe" single UserInitMprLogonScript "$points" \
        'C:\keelhold-latency\logon.cmd' | tr -d '\r' | sed 's/^/log-on script   /'
    KEELHOLD_PROBE_KEY=$folders wine "$probe" single StartUp "$points" 'C:\keelhold-latency' |
        tr -d '\r' | sed 's/^/Startup folder  /'
    KEELHOLD_PROBE_ROOT=HKLM KEELHOLD_PROBE_KEY="$ifeo\\keelhold-latency.exe" \
        wine "$probe" single Debugger "$points" 'C:\keelhold-latency\debugger.exe' |
        tr -d '\r' | sed 's/^/image hijack    /'
    wreg delete "HKLM\\$ifeo\\keelhold-latency.exe" /f /reg:64 || true
    [[ -z $old_startup ]] ||
        wreg add "HKCU\\$folders" /v StartUp /t REG_EXPAND_SZ /d "$old_startup" /f
    wreg delete 'HKCU\Environment' /v UserInitMprLogonScript /f || true
    exit 0
fi

if [[ -n $idle ]]; then
    pid=$(find_pid Keelhold.exe) || { echo "no Keelhold.exe process found" >&2; exit 1; }
    server=$(find_pid "wineserver*" || true)
    tick=$(getconf CLK_TCK)
    k0=$(cpu_ticks "$pid")
    [[ -n $server ]] && s0=$(cpu_ticks "$server")
    t0=$(date +%s.%N)
    sleep "$idle"
    k1=$(cpu_ticks "$pid")
    [[ -n $server ]] && s1=$(cpu_ticks "$server")
    t1=$(date +%s.%N)
    awk -v k=$((k1 - k0)) -v hz="$tick" -v t0="$t0" -v t1="$t1" 'BEGIN {
        printf "idle log-on instance: %.0f ms CPU (utime+stime) over %.0f s wall, %.4f%%\n",
               k * 1000 / hz, t1 - t0, k * 100 / hz / (t1 - t0) }'
    # Memory at the end of the idle time: all resident pages, and the process's own (anonymous)
    # ones, which is what Task Manager's "Memory" column counts; the rest are shared DLL pages.
    awk '/^VmRSS|^RssAnon|^RssFile/ { printf "%s %.1f MB  ", $1, $2 / 1024 } END { print "" }' \
        "/proc/$pid/status"
    if [[ -n $server ]]; then
        awk -v k=$((s1 - s0)) -v hz="$tick" -v t0="$t0" -v t1="$t1" 'BEGIN {
            printf "wineserver of the prefix: %.0f ms CPU over the same time, %.4f%%\n",
                   k * 1000 / hz, k * 100 / hz / (t1 - t0) }'
    fi
else
    status=0
    if ((count > 0)); then
        wine "$probe" patterns "$count" "$prefix" "$command" | tr -d '\r' || status=1
    fi
    if ((flood > 0)); then
        wine "$probe" flood "$flood" "$prefix" "$command" | tr -d '\r' || status=1
    fi
    if ((fighter > 0)); then
        wine "$probe" fighter "$fighter" "${prefix}Fighter" "$command" | tr -d '\r' || status=1
        wine "$probe" clean "$prefix" >/dev/null 2>&1
    fi
    exit $status
fi
