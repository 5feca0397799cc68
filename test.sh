#!/usr/bin/env bash
# Installs what is missing, builds both flavours and runs every test of both: the native one,
# and the Windows one for 32-bit (i686) and 64-bit (x86_64) Windows, each under Wine.
set -uo pipefail
cd "$(dirname "$0")"
scripts/setup.sh || exit 1
source scripts/env.sh
trap keelhold_cleanup EXIT

jobs=$(nproc)
status=0

echo "== native build (AddressSanitizer, UBSan)"
cmake -S . -B "$KEELHOLD_BUILD/native" -DCMAKE_BUILD_TYPE=Debug -DKEELHOLD_SANITIZE=ON \
      -DKEELHOLD_BENCH=ON >/dev/null || exit 1
cmake --build "$KEELHOLD_BUILD/native" -j"$jobs" || exit 1

# The 64-bit build first: the 32-bit build's setup program carries both.
echo "== Windows build (MinGW-w64 x86_64)"
cmake -S . -B "$KEELHOLD_BUILD/win64" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null || exit 1
cmake --build "$KEELHOLD_BUILD/win64" -j"$jobs" || exit 1

echo "== Windows build (MinGW-w64 i686) and the setup program"
cmake -S . -B "$KEELHOLD_BUILD/win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DKEELHOLD_X64_BUILD="$KEELHOLD_BUILD/win64" >/dev/null || exit 1
cmake --build "$KEELHOLD_BUILD/win" -j"$jobs" || exit 1

echo "== native tests"
# Native tests keep their substitute store in the build folder, away from the user's own.
export KEELHOLD_STORE_DIR="$KEELHOLD_BUILD/native/store"
(cd "$KEELHOLD_BUILD/native" && ctest --output-on-failure) || status=1
unset KEELHOLD_STORE_DIR

echo "== fuzz targets (clang, libFuzzer), 10 s each"
scripts/fuzz.sh --if-available 10 || status=1

keelhold_display || exit 1
keelhold_wineprefix
# Both in the same 64-bit prefix, one after the other: they share its registry.
for build in win win64; do
    echo "== Windows tests under Wine ($build)"
    (cd "$KEELHOLD_BUILD/$build" && ctest --output-on-failure) || status=1
done

if ((status == 0)); then echo "test.sh: all tests passed"; else echo "test.sh: FAILED"; fi
exit $status
