#!/usr/bin/env bash
# Installs what is missing, builds Keelhold for Windows and runs it under Wine.
# Arguments are passed on to Keelhold.exe (for example /load).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
source scripts/env.sh

cmake -S . -B "$KEELHOLD_BUILD/win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build "$KEELHOLD_BUILD/win" -j"$(nproc)" --target Keelhold
keelhold_display
keelhold_wineprefix
if [[ -n $KEELHOLD_STARTED_XVFB ]]; then
    # Xvfb has no window manager: Wine draws the window frames itself, as on Windows.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    echo "run.sh: no display was set, so Keelhold runs on Xvfb $DISPLAY."
    echo "run.sh: to look at it, in another shell: DISPLAY=$DISPLAY import -window root shot.png"
    trap keelhold_cleanup EXIT
fi
wine "$KEELHOLD_BUILD/win/bin/Keelhold.exe" "$@"
