#!/usr/bin/env bash
# Builds the release files from the two Windows builds: Keelhold-<version>-setup.exe (one setup
# for both: it installs the 64-bit build on 64-bit Windows and the 32-bit one elsewhere),
# Keelhold-<version>-portable.zip (both builds, each in its own folder) and SHA256SUMS.txt,
# signed when a certificate is given (installer/sign-file.sh says how).
#
#   package.sh X86_BIN_DIR X64_BIN_DIR OUT_DIR VERSION
#
# Each BIN_DIR holds Keelhold.exe, keelholdc.exe and Keelhold.htm of its build. Run by the 32-bit
# build's "setup" target.
set -euo pipefail

x86=$1
x64=$2
out=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

# The files as they ship, apart from the release folder, which holds the release files only.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/x86" "$stage/x64"
cp "$x86/Keelhold.exe" "$x86/keelholdc.exe" "$stage/x86/"
cp "$x64/Keelhold.exe" "$x64/keelholdc.exe" "$stage/x64/"
cp "$x86/Keelhold.htm" "$stage/"
# Windows' own editor shows these with CR LF.
# The user's README, not the developers'.
sed 's/$/\r/' "$here/README.txt" >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed 's/$/\r/' "$here/Which copy to use.txt" >"$stage/Which copy to use.txt"

sign=()
if "$here/sign-file.sh" --enabled; then
    for arch in x86 x64; do
        "$here/sign-file.sh" "$stage/$arch/Keelhold.exe"
        "$here/sign-file.sh" "$stage/$arch/keelholdc.exe"
    done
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
# The portable copy: each build in its own folder with its help page beside it.
portable=$(mktemp -d)
trap 'rm -rf "$stage" "$portable"' EXIT
for arch in x86 x64; do
    folder="$portable/Keelhold $([[ $arch == x64 ]] && echo 64-bit || echo 32-bit)"
    mkdir "$folder"
    cp "$stage/$arch/Keelhold.exe" "$stage/$arch/keelholdc.exe" "$stage/Keelhold.htm" "$folder/"
done
cp "$stage/README.txt" "$stage/LICENSE.txt" "$stage/Which copy to use.txt" "$portable/"
(cd "$portable" && zip -q -X -r "$out/$zip" "Keelhold 64-bit" "Keelhold 32-bit" README.txt \
    LICENSE.txt "Which copy to use.txt")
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
