#!/usr/bin/env bash
# The full fault campaign: 10,000 in-process steps (with a small tmpfs for "disk full")
# and 100 steps through the real program's window, with the figures of both.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-session.sh
trap wine_session_stop EXIT

steps=${STEPS:-10000}
real_steps=${REAL_STEPS:-100}
seed=${SEED:-1}

wine_session_virtual_display
wine_session_prefix "$PWD/build/wine-test"
wine_session_server
wine_session_managed_windows N
wine_session_small_disk "$PWD/build/small-disk"

status=0
"$WINE_LOADER" build/bin/in_process_campaign.exe --steps "$steps" --seed "$seed" </dev/null || status=1
"$WINE_LOADER" build/bin/real_exe_campaign.exe --steps "$real_steps" --seed "$seed" </dev/null || status=1
exit $status
