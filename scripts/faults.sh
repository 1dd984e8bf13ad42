#!/usr/bin/env bash
# The full fault campaign: 10,000 in-process steps (with a small tmpfs for "disk full"),
# the crash explorer (every power-cut state of ON and OFF from the states of a 150-step walk),
# 500 presses through the real program ended by TerminateProcess at a random moment, and 100
# steps through the real program's window, with the figures and the time of each.
#
# The in-process steps spend most of their time waiting out the holds they inject, and the
# crash explorer is all work, so the two run side by side, each in a folder of its own; the
# two through the real program share its workstation at C:\ and run one after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-session.sh
trap wine_session_stop EXIT

steps=${STEPS:-10000}
real_steps=${REAL_STEPS:-100}
kills=${KILLS:-500}
crashes=${CRASHES:-150}
seed=${SEED:-1}

wine_session_virtual_display
wine_session_prefix "$PWD/build/wine-test"
wine_session_server
wine_session_managed_windows N

status=0
started=$SECONDS
times=()
# part <name> <command...>: runs one part, keeps its time and its failure.
part() {
  local name=$1 from=$SECONDS
  shift
  "$@" </dev/null || status=1
  times+=("$(printf '%-44s %5d s' "$name" $((SECONDS - from)))")
}

crash_log=build/crash-explorer.log
crash_from=$SECONDS
"$WINE_LOADER" build/bin/in_process_campaign.exe --crashes "$crashes" --seed "$seed" </dev/null \
  >"$crash_log" 2>&1 &
crash_pid=$!

small_disk=()
if wine_session_small_disk "$PWD/build/small-disk"; then
  small_disk=(--small-disk "$(wine_session_windows_path "$PWD/build/small-disk")")
fi
part "in-process, $steps steps" \
  "$WINE_LOADER" build/bin/in_process_campaign.exe --steps "$steps" --seed "$seed" "${small_disk[@]}"

wait "$crash_pid" || status=1
cat "$crash_log"
times+=("$(printf '%-44s %5d s' "crash explorer, a $crashes-step walk (beside it)" $((SECONDS - crash_from)))")

# Files of a few MB, on the prefix's own disk: before the config folder goes on the small one.
part "real program, $kills kills" "$WINE_LOADER" build/bin/real_exe_campaign.exe --kills "$kills" --seed "$seed"

# The real program's own MicroStation folder on a small disk of its own.
cad_config="$WINEPREFIX/drive_c/Bentley/Program/MicroStation/config"
small_disk=()
if wine_session_small_disk "$cad_config"; then
  small_disk=(--small-disk 'C:\Bentley\Program\MicroStation\config')
fi
part "real program, $real_steps steps" \
  "$WINE_LOADER" build/bin/real_exe_campaign.exe --steps "$real_steps" --seed "$seed" "${small_disk[@]}"

echo
echo "Time of each part:"
printf '  %s\n' "${times[@]}"
printf '  %-44s %5d s\n' "make faults in all" $((SECONDS - started))
exit $status
