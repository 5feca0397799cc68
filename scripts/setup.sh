#!/usr/bin/env bash
# Installs what building and testing Keelhold needs on Debian 12; does nothing when all is there.
set -euo pipefail

# fonts-liberation and fonts-wine give Wine the metrics of Arial, Tahoma and the other
# Windows fonts, so that texts measure as on Windows; openssl and osslsigncode sign the
# test fixtures at build time (and the release files, given a certificate); nsis and zip
# make the setup program and the portable zip; nlohmann-json3-dev reads and writes the
# command line's JSON (header-only, for both flavours). clang's libFuzzer runtime is only
# recommended by clang, so it is named here.
packages=(cmake make g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev
          mingw-w64 wine wine32 wine64 xvfb xauth x11-utils xdotool imagemagick procps
          fonts-liberation fonts-wine openssl osslsigncode nsis zip nlohmann-json3-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

SUDO=
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
