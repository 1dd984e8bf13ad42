#!/usr/bin/env bash
# Two builds of the same sources give the same bytes: the programs are built again in another
# folder, from nothing, and compared with those of the main build.
#   reproducible_test.sh SOURCE_FOLDER BUILD_FOLDER TOOLCHAIN_FILE
set -euo pipefail
source_folder=$1
build=$2
toolchain=$3
again="$build/reproducible-again"

rm -rf "$again"
cmake -S "$source_folder" -B "$again" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF -DZORV_WARNINGS_AS_ERRORS=ON >/dev/null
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
rm -rf "$again"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
