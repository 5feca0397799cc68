#!/usr/bin/env bash
# A profile made from nothing (wineboot -i), the guard switched on before Keelhold's first start,
# the log-on instance running: an auto-start service made by the 32-bit sc (so it carries WOW64=1)
# whose program does not exist is switched to demand start and recorded in Appeared; a program
# planted at each single log-on value that has no other test on real keys (a value of its own, or
# one in a subkey) is held (the default back, or the value gone), recorded in Appeared and listed
# there by keelholdc with its place.
# Usage: fresh-profile.sh <folder with Keelhold.exe and keelholdc.exe>
set -uo pipefail

bin=$(cd "$1" && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/keelhold-fresh-XXXXXX)
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$out"
}
trap cleanup EXIT

# Wine's server and services inherit the output of the command that starts them and keep it
# open: every Wine command writes into a file, never into a pipe whose reader would wait for ever.
out=$WINEPREFIX.out
w() {
    wine "$@" >"$out" 2>&1
    local rc=$?
    tr -d '\r' <"$out"
    return $rc
}
khc() { w 'C:\Keelhold\keelholdc.exe' "$@"; }

fail() {
    echo "FAILED: $*"
    echo "-- the service:"
    w reg query 'HKLM\SYSTEM\CurrentControlSet\Services\KhSvc'
    echo "-- Keelhold's machine store:"
    w reg query 'HKLM\Software\Keelhold' /s /reg:64
    exit 1
}

wineboot -i >/dev/null 2>&1 </dev/null
wineserver -w
mkdir -p "$WINEPREFIX/drive_c/Keelhold"
cp "$bin/Keelhold.exe" "$bin/keelholdc.exe" "$WINEPREFIX/drive_c/Keelhold/"

khc guard on >/dev/null && grep -q 'The guard is on' "$out" || fail "keelholdc guard on"
wine 'C:\Keelhold\Keelhold.exe' /load >/dev/null 2>&1 &
for _ in $(seq 1 100); do
    khc status --json >/dev/null
    grep -q '"logonInstanceRunning": *true' "$out" && break
    sleep 0.2
done
grep -q '"logonInstanceRunning": *true' "$out" || fail "no log-on instance"

w 'C:\windows\syswow64\sc.exe' create KhSvc binPath= 'C:\svc\svc.exe' start= auto >/dev/null ||
    fail "sc create"
w reg query 'HKLM\SYSTEM\CurrentControlSet\Services\KhSvc' /v WOW64 >/dev/null ||
    fail "the 32-bit sc made no WOW64 service"

start=
for _ in $(seq 1 150); do
    w reg query 'HKLM\SYSTEM\CurrentControlSet\Services\KhSvc' /v Start >/dev/null
    start=$(tr -d '\r' <"$out" | awk '/Start/ {print $3}')
    [[ $start == 0x3 ]] && break
    sleep 0.2
done
[[ $start == 0x3 ]] || fail "the service still starts by itself (Start $start)"
w reg query 'HKLM\Software\Keelhold\Appeared' /reg:64 >/dev/null
grep -q 'KhSvc}{AUTO_START}{HLM\\SERVICES' "$out" || fail "no Appeared record"
khc list >/dev/null
grep -Eq '^appeared +Services +KhSvc' "$out" || fail "keelholdc does not list it as appeared"
echo "fresh profile: the 32-bit sc's auto-start service was held"

# key, value, type, data planted, what stands once held ("" for nothing), the place's alias
points=(
    'HKCU\Environment|UserInitMprLogonScript|REG_EXPAND_SZ|%USERPROFILE%\kh\logon.cmd||HCU\LOGONSCRIPT'
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Policies\System|Shell|REG_SZ|C:\kh\shell.exe||HCU\POLSHELL'
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System|Shell|REG_SZ|C:\kh\allshell.exe||HLM\POLSHELL'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon|Taskman|REG_SZ|C:\kh\taskman.exe||HLM\TASKMAN'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon|AppSetup|REG_SZ|C:\kh\setup.cmd||HLM\APPSETUP'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon|VmApplet|REG_SZ|C:\kh\applet.exe|SystemPropertiesPerformance.exe /pagefile|HLM\VMAPPLET'
    'HKLM\System\CurrentControlSet\Control\Session Manager|BootExecute|REG_MULTI_SZ|autocheck autochk *\0C:\kh\boot.exe|autocheck autochk *|HLM\BOOTEXECUTE'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\khsethc.exe|Debugger|REG_SZ|C:\kh\debugger.exe||HLM\IFEO'
    'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\khnote.exe|Debugger|REG_SZ|C:\kh\debugger32.exe||HLM\IFEO32'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\SilentProcessExit\khnote.exe|MonitorProcess|REG_SZ|C:\kh\monitor.exe||HLM\SILENTEXIT'
    'HKLM\Software\Microsoft\Active Setup\Installed Components\{4B480000-0000-0000-0000-000000000001}|StubPath|REG_SZ|C:\kh\stub.exe /user||HLM\ACTIVESETUP'
    'HKLM\Software\Wow6432Node\Microsoft\Active Setup\Installed Components\{4B480000-0000-0000-0000-000000000002}|StubPath|REG_SZ|C:\kh\stub32.exe||HLM\ACTIVESETUP32'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon\Notify\khnotify|DLLName|REG_SZ|C:\kh\notify.dll||HLM\NOTIFY'
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Windows|AppInit_DLLs|REG_SZ|C:\kh\hook.dll||HLM\APPINIT'
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders|StartUp|REG_EXPAND_SZ|C:\kh\startup|%USERPROFILE%\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Startup|HCU\STARTUPDIR'
)
for point in "${points[@]}"; do
    IFS='|' read -r key value type data _ _ <<<"$point"
    w reg add "$key" /v "$value" /t "$type" /d "$data" /f /reg:64 >/dev/null || fail "reg add $value"
done
# What stands at the point now: its data, or nothing.
standing() {
    w reg query "$1" /v "$2" /reg:64 >/dev/null || return 0
    tr -d '\r' <"$out" | awk -v v="$2" 'tolower($1) == tolower(v) { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
for point in "${points[@]}"; do
    IFS='|' read -r key value type data after where <<<"$point"
    now=
    for _ in $(seq 1 100); do
        now=$(standing "$key" "$value")
        [[ $now == "$after" ]] && break
        sleep 0.2
    done
    [[ $now == "$after" ]] || fail "$where still holds \"$now\""
done
khc list --state appeared --json >/dev/null
for point in "${points[@]}"; do
    IFS='|' read -r _ value _ _ _ where <<<"$point"
    grep -Fq "\"location\": \"${where//\\/\\\\}\"" "$out" || fail "$where is not listed in Appeared"
done
echo "fresh profile: every further log-on value was held and listed in Appeared"
