# Sourced by the build scripts: build folders, a quiet Wine prefix inside the build folder,
# and an X display (Xvfb) when there is none.
KEELHOLD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KEELHOLD_BUILD=${KEELHOLD_BUILD:-$KEELHOLD_ROOT/build}
export WINEPREFIX=${WINEPREFIX:-$KEELHOLD_BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts in a prefix that only runs Keelhold.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
KEELHOLD_STARTED_XVFB=

keelhold_display() {
    if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n
    for n in $(seq 99 -1 60); do
        if [[ ! -e /tmp/.X$n-lock ]]; then
            Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
            export DISPLAY=":$n"
            KEELHOLD_STARTED_XVFB=$!
            local i
            for i in $(seq 1 50); do
                xdpyinfo >/dev/null 2>&1 && return 0
                sleep 0.1
            done
        fi
    done
    echo "env: could not start Xvfb" >&2
    return 1
}

keelhold_wineprefix() {
    mkdir -p "$KEELHOLD_BUILD"
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        echo "env: creating the Wine prefix in $WINEPREFIX"
        wineboot -i >/dev/null 2>&1 </dev/null || true
    fi
    wineserver -w || true
}

keelhold_cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    if [[ -n $KEELHOLD_STARTED_XVFB ]]; then
        kill "$KEELHOLD_STARTED_XVFB" 2>/dev/null || true
    fi
}
