#!/usr/bin/env bash
# Takes the README's screenshots: fills the build's Wine prefix with sample entries, runs
# Keelhold.exe under Xvfb and saves PNGs of the main window's three views and of a
# blocked-entry alert into docs/. Everything it writes into the registry is removed again.
#
#   scripts/screenshots.sh [build folder with bin/Keelhold.exe]   (default: build/win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
build=${1:-$KEELHOLD_BUILD/win}
exe=$build/bin/Keelhold.exe
[[ -f $exe ]] || { echo "screenshots: $exe not built" >&2; exit 1; }
mkdir -p docs
keelhold_display
# A new prefix is made once; an existing one is used as it is, while others may be using it.
[[ -f $WINEPREFIX/system.reg ]] || keelhold_wineprefix

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
store='HKLM\SOFTWARE\Keelhold'
settings='HKCU\Software\Keelhold'
x11='HKCU\Software\Wine\X11 Driver'
started=()

# Keelhold reads the registry's 64-bit view; reg.exe is told so explicitly.
reg_add() { wine reg add "$1" /v "$2" /t REG_SZ /d "$3" /f /reg:64 >/dev/null 2>&1; }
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
    reg_del "$store\\Disabled" 'Steam}{HCU\RUN}{HCU\RUN'
    reg_del "$store\\Disabled" 'Teams}{HLM\RUN}{HLM\RUN'
    reg_del "$store\\Appeared" 'AcmeUpdater}{HCU\RUN}{HCU\RUN'
    reg_del "$store\\Appeared" 'DropboxUpdate}{HCU\RUN}{HCU\RUN'
    reg_add "$settings\\Settings" Enabled False
    reg_del "$settings\\Settings" SupportSite
    reg_del "$x11" Managed
    if [[ -n $KEELHOLD_STARTED_XVFB ]]; then kill "$KEELHOLD_STARTED_XVFB" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Wine draws the window frames itself: the Xvfb display has no window manager.
reg_add "$x11" Managed N
reg_add "$settings\\Guide" GuideDisplayed 1
# The update check at start asks a port on this machine where nothing listens.
reg_add "$settings\\Settings" SupportSite 'http://127.0.0.1:1'
reg_add "$settings\\Settings" Enabled False
reg_add "$run_key" OneDrive '"C:\Program Files\OneDrive\OneDrive.exe"'
reg_add "$run_key" Spotify '"C:\Apps\Spotify\Spotify.exe" --minimized'
reg_add "$run_key" SecurityHealth '%windir%\system32\SecurityHealthSystray.exe'
reg_add "$store\\Disabled" 'Steam}{HCU\RUN}{HCU\RUN' '"C:\Program Files (x86)\Steam\steam.exe" -silent'
reg_add "$store\\Disabled" 'Teams}{HLM\RUN}{HLM\RUN' 'C:\Program Files\Teams\Teams.exe /startup'
reg_add "$store\\Appeared" 'AcmeUpdater}{HCU\RUN}{HCU\RUN' 'C:\ProgramData\Acme\acmeupd.exe /check'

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
    xdotool mousemove --window "$id" 200 150 click 1
    sleep 0.3
    xdotool key --delay 120 $(printf 'Tab %.0s' $(seq 1 "$tabs")) Return
    sleep 1.5
}

wine "$exe" >/dev/null 2>&1 &
started+=($!)
wait_for_window 'Keelhold v' || { echo "screenshots: Keelhold did not start" >&2; exit 1; }
sleep 2
shoot_window 'Keelhold v' docs/main-current.png
press_view 2
shoot_window 'Keelhold v' docs/main-disabled.png
press_view 3
shoot_window 'Keelhold v' docs/main-appeared.png
stop_started

# A log-on instance blocks a value that appeared in the Run key and shows its alert.
reg_del "$run_key" OneDrive
reg_del "$run_key" Spotify
reg_del "$run_key" SecurityHealth
reg_add "$run_key" DropboxUpdate 'C:\Program Files (x86)\Dropbox\Update\DropboxUpdate.exe /ua /installsource scheduler'
reg_add "$settings\\Settings" Enabled True
wine "$exe" /load >/dev/null 2>&1 &
started+=($!)
# The alert is the window titled just "Keelhold"; its slide-in has ended after a second.
wait_for_window '^Keelhold$' || { echo "screenshots: no alert" >&2; exit 1; }
sleep 2
shoot_window '^Keelhold$' docs/alert-blocked.png
# The guard's icon in Wine's own tray window (no desktop shell runs under Xvfb).
shoot_window 'System Tray' docs/notify-icon.png || echo "screenshots: no tray window" >&2
reg_add "$settings\\Settings" Enabled False
echo "screenshots: docs/main-current.png docs/main-disabled.png docs/main-appeared.png docs/alert-blocked.png docs/notify-icon.png"
