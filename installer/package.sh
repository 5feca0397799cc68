#!/usr/bin/env bash
# Builds the release files from the Windows build: Keelhold-<version>-setup.exe,
# Keelhold-<version>-portable.zip and SHA256SUMS.txt, signed when a certificate is given
# (installer/sign-file.sh says how).
#
#   package.sh BIN_DIR OUT_DIR VERSION
#
# BIN_DIR holds Keelhold.exe, keelholdc.exe and Keelhold.htm. Run by the build's "setup" target.
set -euo pipefail

bin=$1
out=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

# The files as they ship, apart from the release folder, which holds the release files only.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$bin/Keelhold.exe" "$bin/keelholdc.exe" "$bin/Keelhold.htm" "$stage/"
# Windows' own editor shows these with CR LF.
sed 's/$/\r/' "$root/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"

sign=()
if "$here/sign-file.sh" --enabled; then
    "$here/sign-file.sh" "$stage/Keelhold.exe"
    "$here/sign-file.sh" "$stage/keelholdc.exe"
    sign=(-DSIGN="$here/sign-file.sh")
    signed=yes
else
    signed=no
fi

setup="Keelhold-$version-setup.exe"
zip="Keelhold-$version-portable.zip"
rm -f "$out/$setup" "$out/$zip"
makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DICON="$root/app/win32/keelhold.ico" \
    -DOUTFILE="$out/$setup" "${sign[@]}" "$here/Keelhold.nsi"
(cd "$stage" && zip -q -X "$out/$zip" Keelhold.exe keelholdc.exe Keelhold.htm README.txt LICENSE.txt)
(cd "$out" && sha256sum "$setup" "$zip" >SHA256SUMS.txt)

if [[ $signed == yes ]]; then
    if [[ -n ${KEELHOLD_SIGN_TIMESTAMP-x} ]]; then
        echo "package: $setup and $zip, signed and time-stamped"
    else
        echo "package: $setup and $zip, signed WITHOUT a time stamp"
    fi
else
    echo "package: $setup and $zip are UNSIGNED (no code-signing certificate given;" \
        "see installer/sign-file.sh)"
fi
