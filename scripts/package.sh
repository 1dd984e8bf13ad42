#!/usr/bin/env bash
# Builds the Windows Installer package from package/ZorvBridgeOnOff.wxs with wixl:
#   scripts/package.sh EXE COM PROJECT_VERSION OUTPUT_FOLDER
# (COM: the console companion ZorvBridgeOnOff.com) writes OUTPUT_FOLDER/ZorvBridgeOnOff-<major.minor.patch>.msi. `make package` calls it through
# the msi target of the build.
#
# With SIGN_PFX (a PKCS#12 code-signing certificate) and SIGN_PASSWORD in the environment, the exe
# and the .com are signed before they go into the package and the package is signed too, SHA-256, with
# osslsigncode; SIGN_TIMESTAMP_URL (an RFC 3161 time-stamp server) adds a time stamp. The password
# goes to the tools through a file only readers of this user's private temporary folder can see,
# never through a command line, and is never printed. Any failure leaves no package behind: every
# file is made in the temporary folder and moved into place only once it is complete.
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 EXE COM PROJECT_VERSION OUTPUT_FOLDER" >&2
  exit 2
fi
exe=$1
com=$2
project_version=$3
output_folder=$4
root=$(cd "$(dirname "$0")/.." && pwd)

# The names the programs show, written once for them and for the package.
name_of() { sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$root/resources/product_names.h"; }
product_name=$(name_of ZORV_PRODUCT_TITLE)
publisher=$(name_of ZORV_COMPANY_NAME)
support_name=$(name_of ZORV_SUPPORT_NAME)
support_phone=$(name_of ZORV_SUPPORT_PHONE)
event_source=$(name_of ZORV_EVENT_SOURCE)

IFS=. read -r major minor patch _ <<<"$project_version"
version="$major.$minor.$patch"
next_version="$major.$minor.$((patch + 1))"
msi="$output_folder/ZorvBridgeOnOff-$version.msi"

fail() {
  echo "make package: $*" >&2
  echo "make package: no package was written." >&2
  exit 1
}

# A package from an earlier run must not pass for the result of this one.
mkdir -p "$output_folder"
rm -f "$msi"

# mktemp makes the folder readable by this user only.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# The password file, and the checks that make a bad certificate fail here with a clear reason
# rather than deep inside osslsigncode.
prepare_signing() {
  [[ -f $SIGN_PFX ]] || fail "SIGN_PFX: there is no file $SIGN_PFX."
  (umask 077 && printf '%s' "${SIGN_PASSWORD:-}" >"$work/password")
  # Nothing started from here on needs the password in its environment.
  unset SIGN_PASSWORD

  # OpenSSL 3 reads older .pfx files (RC2, as older Windows exported them) only with -legacy.
  local cert
  if ! cert=$(openssl pkcs12 -in "$SIGN_PFX" -passin "file:$work/password" -nokeys -clcerts 2>"$work/openssl.txt") &&
    ! cert=$(openssl pkcs12 -legacy -in "$SIGN_PFX" -passin "file:$work/password" -nokeys -clcerts \
      2>"$work/openssl.txt"); then
    if grep -qi "mac verify" "$work/openssl.txt"; then
      fail "SIGN_PFX: $SIGN_PFX cannot be opened with SIGN_PASSWORD: the password is wrong."
    fi
    fail "SIGN_PFX: $SIGN_PFX is not a PKCS#12 (.pfx) certificate file that can be read."
  fi
  [[ -n $cert ]] || fail "SIGN_PFX: $SIGN_PFX holds no certificate with a private key."

  local usage
  usage=$(openssl x509 -noout -ext keyUsage,extendedKeyUsage <<<"$cert" 2>/dev/null) || usage=""
  if grep -q "Extended Key Usage" <<<"$usage" && ! grep -q "Code Signing" <<<"$usage"; then
    fail "SIGN_PFX: the certificate in $SIGN_PFX is not for code signing (its extended key usage has no Code Signing)."
  fi
  if grep -q "X509v3 Key Usage" <<<"$usage" && ! grep -q "Digital Signature" <<<"$usage"; then
    fail "SIGN_PFX: the certificate in $SIGN_PFX may not make digital signatures (its key usage has no Digital Signature)."
  fi
  if ! openssl x509 -noout -checkend 0 <<<"$cert" >/dev/null; then
    fail "SIGN_PFX: the certificate in $SIGN_PFX has expired ($(openssl x509 -noout -enddate <<<"$cert"))."
  fi
}

# Signs a file where it is: the signed copy replaces it only when signing succeeded.
sign() {
  local file=$1
  local timestamp=()
  [[ -n ${SIGN_TIMESTAMP_URL:-} ]] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
  if ! osslsigncode sign -pkcs12 "$SIGN_PFX" -readpass "$work/password" -h sha256 \
    -n "$product_name" "${timestamp[@]}" \
    -in "$file" -out "$file.signed" >"$work/osslsigncode.txt" 2>&1; then
    sed 's/^/  /' "$work/osslsigncode.txt" >&2
    fail "osslsigncode could not sign $(basename "$file")."
  fi
  mv "$file.signed" "$file"
}

signing=0
if [[ -n ${SIGN_PFX:-} ]]; then
  signing=1
  prepare_signing
else
  echo "Not signed: SIGN_PFX is not set, so the exe, the .com and the package are built unsigned."
fi

cp "$exe" "$work/ZorvBridgeOnOff.exe"
cp "$com" "$work/ZorvBridgeOnOff.com"
if [[ $signing == 1 ]]; then
  sign "$work/ZorvBridgeOnOff.exe"
  sign "$work/ZorvBridgeOnOff.com"
fi

# wixl finds source files only by paths relative to where it runs. It reports non-advertised
# shortcuts as "unimplemented" although it writes them in full: that one line is dropped,
# everything else it says is shown.
cp "$root/resources/zorv.ico" "$work/ZorvBridgeOnOff.ico"
if ! (cd "$work" && wixl --arch x64 \
  -D Version="$version" -D NextVersion="$next_version" \
  -D ProductName="$product_name" -D Publisher="$publisher" -D SupportName="$support_name" \
  -D SupportPhone="$support_phone" -D EventSource="$event_source" \
  -D ExeFile=ZorvBridgeOnOff.exe -D ComFile=ZorvBridgeOnOff.com -D IconFile=ZorvBridgeOnOff.ico \
  -o package.msi "$root/package/ZorvBridgeOnOff.wxs" 2>wixl.txt); then
  cat "$work/wixl.txt" >&2
  fail "wixl could not build the package."
fi
grep -v 'builder.vala:[0-9]*: unimplemented$' "$work/wixl.txt" >&2 || true
if [[ $signing == 1 ]]; then
  sign "$work/package.msi"
fi

mv "$work/package.msi" "$msi"
echo "Package: $msi ($(( $(stat -c %s "$msi") / 1024 )) KB, $([[ $signing == 1 ]] && echo signed || echo unsigned))"
