#!/usr/bin/env bash
# Takes the README's screenshots: fills the build's Wine prefix with sample entries, runs
# Keelhold.exe under Xvfb and saves PNGs of the main window's three views, of a blocked-entry
# alert and of the notification icon. Everything it writes into the prefix is removed again.
#
#   scripts/screenshots.sh [--dpi N] [build folder with bin/Keelhold.exe]   (default: build/win)
#
# At 96 DPI (the default) the pictures go into docs/ for the README; at any other DPI (144 to
# look at the window as a 150 % screen shows it) into <build>/screenshots-<N>/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
dpi=96
build=
while (($#)); do
    case $1 in
    --dpi) dpi=$2; shift 2 ;;
    -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win}
exe=$build/bin/Keelhold.exe
[[ -f $exe ]] || { echo "screenshots: $exe not built" >&2; exit 1; }
out=docs
[[ $dpi == 96 ]] || out=$build/screenshots-$dpi
mkdir -p "$out"
keelhold_display
# A new prefix is made once; an existing one is used as it is, while others may be using it.
[[ -f $WINEPREFIX/system.reg ]] || keelhold_wineprefix

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
store='HKLM\SOFTWARE\Keelhold'
settings='HKCU\Software\Keelhold'
user_store=$settings
x11='HKCU\Software\Wine\X11 Driver'
desktop='HKCU\Control Panel\Desktop'
started=()
# A program with an icon, a publisher and a signature: the signed file-facts fixture, placed
# where a vendor's updater would be.
vendor_dir=$WINEPREFIX/drive_c/ProgramData/Contoso
fixture=$build/tests/fixtures/signed.exe
[[ -f $fixture ]] || fixture=$build/tests/fact_fixture.exe
# The user's Startup folder and the folder where Keelhold keeps the shortcuts it takes in.
win_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
startup_dir="$(win_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/StartUp"
held_dir="$(win_folder LOCALAPPDATA)/Keelhold/Startup items"
shortcut_script=$WINEPREFIX/drive_c/windows/temp/keelhold-shortcut.vbs
old_dpi=$(wine reg query "$desktop" /v LogPixels 2>/dev/null | tr -d '\r' |
    awk '$1 == "LogPixels" { print $3 }') || true
# The list's switches as a new user finds them (tests may have left them otherwise).
old_group=$(wine reg query "$settings\\Settings" /v GroupByPlace /reg:64 2>/dev/null | tr -d '\r' |
    awk '$1 == "GroupByPlace" { print $3 }') || true

# Keelhold reads the registry's 64-bit view; reg.exe is told so explicitly.
reg_add() { wine reg add "$1" /v "$2" /t REG_SZ /d "$3" /f /reg:64 >/dev/null 2>&1; }
# The guard switch is written as Keelhold writes it (recorded in its ledger): one reg.exe
# wrote would be another program's, which the guard does not follow.
cmake --build "$build" --target block-latency-probe >/dev/null
guard_switch() { wine "$build/bin/block-latency-probe.exe" setting Settings Enabled "$1" >/dev/null 2>&1; }
reg_del() { wine reg delete "$1" /v "$2" /f /reg:64 >/dev/null 2>&1 || true; }

# Ends the Keelhold processes this script started, and only those.
stop_started() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    done
    started=()
}

cleanup() {
    stop_started
    reg_del "$run_key" "OneDrive"
    reg_del "$run_key" "Spotify"
    reg_del "$run_key" "SecurityHealth"
    reg_del "$run_key" "DropboxUpdate"
    reg_del "$run_key" "ContosoSync"
    reg_del "$user_store\\Disabled" 'Minesweeper}{HCU\RUN}{HCU\RUN'
    reg_del "$user_store\\Disabled\\Notes" 'Minesweeper}{HCU\RUN}{HCU\RUN'
    reg_del "$store\\Disabled" 'Teams}{HLM\RUN}{HLM\RUN'
    reg_del "$user_store\\Appeared" 'ContosoUpdate}{HCU\RUN}{HCU\RUN'
    reg_del "$user_store\\Appeared" 'DropboxUpdate}{HCU\RUN}{HCU\RUN'
    rm -rf "$vendor_dir"
    rm -f "$startup_dir/Notes.lnk" "$held_dir/Notes.lnk" "$shortcut_script"
    reg_del "$run_key" notepad
    reg_del "$user_store\\Appeared" 'notepad}{HCU\RUN}{HCU\RUN'
    reg_del "$settings\\Startup items" notepad
    if [[ -n $old_dpi ]]; then
        wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$old_dpi" /f >/dev/null 2>&1
    else
        wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1 || true
    fi
    guard_switch False
    reg_del "$settings\\Settings" SupportSite
    if [[ -n $old_group ]]; then
        reg_add "$settings\\Settings" GroupByPlace "$old_group"
    else
        reg_del "$settings\\Settings" GroupByPlace
    fi
    reg_del "$x11" Managed
    if [[ -n $KEELHOLD_STARTED_XVFB ]]; then kill "$KEELHOLD_STARTED_XVFB" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Wine draws the window frames itself: the Xvfb display has no window manager.
reg_add "$x11" Managed N
reg_add "$settings\\Guide" GuideDisplayed 1
# The update check at start asks a port on this machine where nothing listens.
reg_add "$settings\\Settings" SupportSite 'http://127.0.0.1:1'
reg_add "$settings\\Settings" GroupByPlace True
guard_switch False
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
mkdir -p "$vendor_dir"
cp "$fixture" "$vendor_dir/ContosoSync.exe"
# Present programs (their icons, publisher and signature filled in), and one whose file is
# gone (shown as not found).
reg_add "$run_key" OneDrive '"C:\Program Files\OneDrive\OneDrive.exe" /background'
reg_add "$run_key" ContosoSync '"C:\ProgramData\Contoso\ContosoSync.exe" --tray'
reg_add "$run_key" SecurityHealth '%windir%\system32\taskmgr.exe /startup'
reg_add "$user_store\\Disabled" 'Minesweeper}{HCU\RUN}{HCU\RUN' 'C:\windows\system32\winemine.exe'
# As the launcher leaves an entry whose program it did not find at a log-on.
reg_add "$user_store\\Disabled\\Notes" 'Minesweeper}{HCU\RUN}{HCU\RUN' \
    'since=2026-12-13T07:58:02Z;reason=missing-at-logon'
reg_add "$store\\Disabled" 'Teams}{HLM\RUN}{HLM\RUN' 'C:\windows\system32\notepad.exe /startup'
reg_add "$user_store\\Appeared" 'ContosoUpdate}{HCU\RUN}{HCU\RUN' '"C:\ProgramData\Contoso\ContosoSync.exe" /update'
# A shortcut in the user's Startup folder, made by the shell's scripting object as a user's
# "Create shortcut" would: the window's first listing takes it in, and F5 shows where it came
# from.
mkdir -p "$startup_dir"
cat >"$shortcut_script" <<'VBS'
Set link = CreateObject("WScript.Shell").CreateShortcut(WScript.Arguments(0))
link.TargetPath = "C:\windows\system32\notepad.exe"
link.Save
VBS
wine cscript //nologo "$(winepath -w "$shortcut_script")" \
    "$(winepath -w "$startup_dir")\\Notes.lnk" >/dev/null 2>&1 ||
    echo "screenshots: no shortcut made in the Startup folder" >&2

# The window of a given title, cropped out of the whole screen with a small margin.
shoot_window() {
    local title=$1 out=$2 id geo x y w h
    id=$(xdotool search --name "$title" | head -1)
    [[ -n $id ]] || { echo "screenshots: no window '$title'" >&2; return 1; }
    geo=$(xdotool getwindowgeometry --shell "$id")
    eval "$geo"
    x=$((X > 4 ? X - 4 : 0)); y=$((Y > 4 ? Y - 4 : 0)); w=$((WIDTH + 8)); h=$((HEIGHT + 8))
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
}

wait_for_window() {
    local i
    for i in $(seq 1 100); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}

# The keyboard drives the views: the list has the focus, Tab moves along the label-buttons
# ("Current Startup Status", "Disabled Programs", "Appeared in Startup") and Enter presses one.
press_view() {
    local tabs=$1 id
    id=$(xdotool search --name 'Keelhold v' | head -1)
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool mousemove --window "$id" 200 300 click 1
    sleep 0.3
    xdotool key --delay 120 $(printf 'Tab %.0s' $(seq 1 "$tabs")) Return
    sleep 1.5
}

wine "$exe" >/dev/null 2>&1 &
started+=($!)
wait_for_window 'Keelhold v' || { echo "screenshots: Keelhold did not start" >&2; exit 1; }
sleep 1
# The first listing took the Startup folder's shortcut in; F5 lists it.
xdotool windowfocus --sync "$(xdotool search --name 'Keelhold v' | head -1)" 2>/dev/null || true
xdotool key F5
sleep 2
shoot_window 'Keelhold v' "$out/main-current.png"
# The About box, from the menu (the last label-button after the four views). It shows this
# machine's folders, so it goes into the build folder to look at, never into docs/.
press_view 5
xdotool key --delay 120 Down Down Down Return
about=$build/screenshots-$dpi/about.png
mkdir -p "$(dirname "$about")"
wait_for_window 'About Keelhold' && sleep 0.5 && shoot_window 'About Keelhold' "$about"
xdotool key Escape
sleep 0.5
press_view 2
shoot_window 'Keelhold v' "$out/main-disabled.png"
press_view 3
shoot_window 'Keelhold v' "$out/main-appeared.png"
stop_started

# A log-on instance blocks a value that appeared in the Run key and shows its alert.
reg_del "$run_key" OneDrive
reg_del "$run_key" ContosoSync
reg_del "$run_key" SecurityHealth
reg_del "$run_key" notepad
reg_add "$run_key" DropboxUpdate 'C:\Program Files (x86)\Dropbox\Update\DropboxUpdate.exe /ua /installsource scheduler'
guard_switch True
wine "$exe" /load >/dev/null 2>&1 &
started+=($!)
# The alert's window text is its title and first line; its slide-in has ended after a second.
alert='^Program Instance Blocked'
wait_for_window "$alert" || { echo "screenshots: no alert" >&2; exit 1; }
sleep 2
shoot_window "$alert" "$out/alert-blocked.png"
# The guard's icon in Wine's own tray window (no desktop shell runs under Xvfb).
shoot_window 'Wine System Tray|System Tray' "$out/notify-icon.png" ||
    echo "screenshots: no tray window" >&2
guard_switch False
echo "screenshots: $out/main-current.png $about $out/main-disabled.png" \
    "$out/main-appeared.png $out/alert-blocked.png $out/notify-icon.png"
