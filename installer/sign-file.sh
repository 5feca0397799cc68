#!/usr/bin/env bash
# Signs one Windows executable in place with osslsigncode and time-stamps it, when the
# environment names a code-signing certificate:
#
#   KEELHOLD_SIGN_PFX       the certificate with its private key, a PKCS#12 (.pfx) file
#   KEELHOLD_SIGN_PASSWORD  its password
#   KEELHOLD_SIGN_TIMESTAMP the RFC 3161 time-stamp server (default below); set it empty
#                           to sign without a time stamp, e.g. on a machine with no network
#
#   sign-file.sh FILE       signs FILE; fails when signing or time-stamping fails
#   sign-file.sh --enabled  exit code 0 when a certificate is given
set -euo pipefail

if [[ ${1:-} == --enabled ]]; then
    [[ -n ${KEELHOLD_SIGN_PFX:-} ]]
    exit
fi
file=$1
: "${KEELHOLD_SIGN_PFX:?no certificate given}"
if [[ ! -r $KEELHOLD_SIGN_PFX ]]; then
    echo "sign-file: cannot read the certificate $KEELHOLD_SIGN_PFX" >&2
    exit 1
fi
timestamp=${KEELHOLD_SIGN_TIMESTAMP-http://timestamp.digicert.com}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The password goes through a private file rather than the command line, where ps shows it.
umask 077
printf '%s' "${KEELHOLD_SIGN_PASSWORD:-}" >"$work/pass"
args=(sign -pkcs12 "$KEELHOLD_SIGN_PFX" -readpass "$work/pass" -h sha256 -n Keelhold)
if [[ -n $timestamp ]]; then
    args+=(-ts "$timestamp")
else
    echo "sign-file: $(basename "$file") is signed WITHOUT a time stamp" >&2
fi
osslsigncode "${args[@]}" -in "$file" -out "$work/signed" >/dev/null
mv -f "$work/signed" "$file"
chmod 755 "$file"
