#!/usr/bin/env bash
# Runs every test under Wine on a virtual display, in the test prefix under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-session.sh
trap wine_session_stop EXIT

wine_session_virtual_display
wine_session_prefix "$PWD/build/wine-test"
wine_session_server
wine_session_managed_windows N
if wine_session_small_disk "$PWD/build/small-disk"; then
  export ZORV_SMALL_DISK="$(wine_session_windows_path "$PWD/build/small-disk")"
fi
ctest --preset mingw "$@"
