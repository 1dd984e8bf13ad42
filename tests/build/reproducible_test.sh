#!/usr/bin/env bash
# Two builds of the same sources give the same bytes: the programs are built again in another
# folder, from nothing, and compared with those of the main build.
#   reproducible_test.sh SOURCE_FOLDER BUILD_FOLDER TOOLCHAIN_FILE BUILD_TYPE
set -euo pipefail
source_folder=$1
build=$2
toolchain=$3
build_type=${4:-MinSizeRel} # the main build's, so that both builds are made alike
again="$build/reproducible-again"

rm -rf "$again"
cmake -S "$source_folder" -B "$again" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE="$build_type" -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF -DZORV_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$again" --target ZorvBridgeOnOff ZorvBridgeOnOffConsole -j "$(nproc)" >/dev/null

passed=0
failed=0
for program in ZorvBridgeOnOff.exe ZorvBridgeOnOff.com; do
  if cmp -s "$build/bin/$program" "$again/bin/$program"; then
    echo "ok: $program is the same bytes from both builds"
    passed=$((passed + 1))
  else
    echo "FAILED: $program differs between the two builds:"
    cmp -l "$build/bin/$program" "$again/bin/$program" | head -n 10 || true
    failed=$((failed + 1))
  fi
done
# The README's check of a signed release: signed with a throwaway certificate, the signature
# taken off again, the bytes are the build's.
certificate="$again/certificate"
mkdir -p "$certificate"
openssl req -x509 -newkey rsa:2048 -keyout "$certificate/key.pem" -out "$certificate/cert.pem" -days 2 -nodes \
  -subj "/CN=Throwaway code signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -out "$certificate/signing.pfx" -inkey "$certificate/key.pem" -in "$certificate/cert.pem" \
  -passout pass:throwaway 2>/dev/null
for program in ZorvBridgeOnOff.exe ZorvBridgeOnOff.com; do
  osslsigncode sign -pkcs12 "$certificate/signing.pfx" -pass throwaway -h sha256 -in "$build/bin/$program" \
    -out "$certificate/signed-$program" >/dev/null
  osslsigncode remove-signature -in "$certificate/signed-$program" -out "$certificate/released-$program" >/dev/null
  if ! cmp -s "$certificate/signed-$program" "$build/bin/$program" &&
    cmp -s "$certificate/released-$program" "$build/bin/$program"; then
    echo "ok: $program signed, with the signature taken off, is the build's bytes"
    passed=$((passed + 1))
  else
    echo "FAILED: $program signed and unsigned again is not the build's bytes"
    failed=$((failed + 1))
  fi
done

rm -rf "$again"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
