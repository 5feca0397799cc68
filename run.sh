#!/usr/bin/env bash
# Installs what is missing, builds Keelhold for Windows and runs it under Wine: the 64-bit
# build, which the setup installs on 64-bit Windows (KEELHOLD_ARCH=i686 runs the 32-bit one).
# Arguments are passed on to Keelhold.exe (for example /load).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
source scripts/env.sh

case ${KEELHOLD_ARCH:-x86_64} in
i686) build=$KEELHOLD_BUILD/win toolchain=cmake/mingw-i686.cmake ;;
x86_64) build=$KEELHOLD_BUILD/win64 toolchain=cmake/mingw-x86_64.cmake ;;
*) echo "run.sh: KEELHOLD_ARCH is i686 or x86_64" >&2; exit 2 ;;
esac
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$build" -j"$(nproc)" --target Keelhold
keelhold_display
keelhold_wineprefix
if [[ -n $KEELHOLD_STARTED_XVFB ]]; then
    # Xvfb has no window manager: Wine draws the window frames itself, as on Windows.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    echo "run.sh: no display was set, so Keelhold runs on Xvfb $DISPLAY."
    echo "run.sh: to look at it, in another shell: DISPLAY=$DISPLAY import -window root shot.png"
    trap keelhold_cleanup EXIT
fi
wine "$build/bin/Keelhold.exe" "$@"
