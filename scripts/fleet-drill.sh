#!/usr/bin/env bash
# make fleet-drill: an administrator's remediation recipe run on many workstations at once.
# Each workstation ("seat") is a Wine prefix of its own under build/fleet/ with its own wineserver;
# the package from `make package` is installed on each with msiexec /qn, each seat is put in a
# different starting state, and then, on all seats in parallel, through the installed .com from
# Wine's cmd:
#   detection    ZorvBridgeOnOff.com status --expect OFF
#   remediation  ZorvBridgeOnOff.com off           (only when detection exits non-zero)
# with `status --json` before and after to read the state; the seat that a new release of the
# customization reached while the program had it ON runs the recipe written for ON (--expect ON,
# on). Prints one line per seat, a summary and the times. SEATS (default 9) sets the number of
# seats.
#   scripts/fleet-drill.sh     (make fleet-drill builds the package first)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seats=${SEATS:-9}
if ! [[ $seats =~ ^[1-9][0-9]*$ ]]; then
  echo "SEATS must be a whole number of seats, 1 or more, not \"$seats\"." >&2
  exit 2
fi

source scripts/wine-session.sh
fleet="$root/build/fleet"
template="$fleet/template"
seat_prefix() { echo "$fleet/seat-$1"; }

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }
seconds_since() {
  local ms=$(($(now_ms) - $1))
  printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100))
}
drill_start=$(now_ms)

# The read-only mounts of the seats' config folders, from this drill or an interrupted one.
unmount_fleet() {
  local mounted
  [[ -r /proc/mounts ]] || return 0
  while read -r _ mounted _; do
    if [[ $mounted == "$fleet"/* ]]; then umount "$mounted" 2>/dev/null || true; fi
  done < <(tac /proc/mounts)
}

# Every seat's wineserver is stopped, whatever happens: each prefix has one of its own.
seat_jobs=()
stop_fleet() {
  local job prefix
  for job in "${seat_jobs[@]}"; do
    kill "$job" 2>/dev/null || true
    wait "$job" 2>/dev/null || true
  done
  for prefix in "$template" "$fleet"/seat-*; do
    [[ -d $prefix ]] || continue
    WINEPREFIX=$prefix "$WINESERVER_BIN" -k >/dev/null 2>&1 || true
    WINEPREFIX=$prefix "$WINESERVER_BIN" -w >/dev/null 2>&1 || true
  done
  unmount_fleet
  unset WINEPREFIX
  wine_session_stop
}
trap stop_fleet EXIT
trap 'exit 1' INT TERM HUP

# Mounts left by an interrupted drill would keep its seats from being removed.
unmount_fleet

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt 2>/dev/null)
IFS=. read -r major minor patch _ <<<"$version"
msi="$root/build/package/ZorvBridgeOnOff-$major.$minor.$patch.msi"
if [[ ! -f $msi ]]; then
  echo "No package at $msi: run make package (make fleet-drill does)." >&2
  exit 1
fi
msi_win=$(wine_session_windows_path "$msi")

# The starting states, in the order the seats cycle through them.
states=(on off updated-while-on out-of-step no-saved-copy killed-run no-write-rights not-set-up new-release)
describe_state() {
  case $1 in
  on) echo "ON" ;;
  off) echo "OFF" ;;
  updated-while-on) echo "updated by MicroStation while ON" ;;
  out-of-step) echo "record ON, msconfig stock" ;;
  no-saved-copy) echo "ON, no saved stock copy" ;;
  killed-run) echo "a killed OFF's leftovers" ;;
  no-write-rights) echo "config folder not writable" ;;
  not-set-up) echo "not set up (no C:\\Zorv)" ;;
  new-release) echo "ON, then a new customization release" ;;
  esac
}
# The state a seat's recipe brings it to: OFF, but ON where a new release waits to be taken.
wanted_state() { [[ $1 == new-release ]] && echo ON || echo OFF; }

# Invented contents: none of them is a real MicroStation file.
stock='# Fleet drill: stock configuration, release A\r\nMS_DRILL_PROFILE = stock\r\n'
stock_update='# Fleet drill: stock configuration, release B (written by an update)\r\nMS_DRILL_PROFILE = stock\r\nMS_DRILL_NEW = 1\r\n'
customization='# Fleet drill: the office customization\r\nMS_DRILL_PROFILE = zorv-bridge\r\n'
customization_release_2='# Fleet drill: the office customization, release 2\r\nMS_DRILL_PROFILE = zorv-bridge-2\r\n'

# Puts one seat's C:\Zorv and MicroStation's config folder in a starting state. Prints "mount" or
# "attribute" for the seat whose config folder may not be written, saying how that was done.
make_state() {
  local drive_c="$1/drive_c" state=$2
  local office="$drive_c/Zorv/Bridge" cad="$drive_c/Bentley/Program/MicroStation/config"
  rm -rf "$drive_c/Zorv" "$drive_c/Bentley"
  mkdir -p "$office/Graphics/config" "$cad"
  printf '%b' "$customization" >"$office/Graphics/config/KVmsconfig.cfg"
  printf '%b' "$stock" >"$office/Graphics/config/amsconfig.cfg"
  printf '%b' "$stock" >"$cad/amsconfig.cfg"
  record() { printf '[Configuration Status]\r\nStatus=%s\r\n' "$1" >"$office/ZorvBridge.ini"; }
  case $state in
  on | no-write-rights)
    record ON
    printf '%b' "$customization" >"$cad/msconfig.cfg"
    ;;
  off | new-release)
    record OFF
    printf '%b' "$stock" >"$cad/msconfig.cfg"
    ;;
  updated-while-on)
    record ON
    printf '%b' "$stock_update" >"$cad/msconfig.cfg"
    ;;
  out-of-step)
    record ON
    printf '%b' "$stock" >"$cad/msconfig.cfg"
    ;;
  no-saved-copy)
    record ON
    printf '%b' "$customization" >"$cad/msconfig.cfg"
    rm "$office/Graphics/config/amsconfig.cfg" "$cad/amsconfig.cfg"
    ;;
  killed-run)
    # OFF was killed while msconfig.cfg stood aside and its copy was half written: the record
    # already says OFF (it is written first), msconfig.cfg is not there.
    record OFF
    printf '%b' "$customization" >"$cad/zrv-msconfig.cfg"
    printf '%b' "$stock" | head -c 20 >"$cad/zrv1A2B.tmp"
    ;;
  not-set-up)
    rm -rf "$drive_c/Zorv"
    printf '%b' "$stock" >"$cad/msconfig.cfg"
    ;;
  esac
  if [[ $state == no-write-rights ]]; then
    # Wine running as root writes wherever Unix lets root write: only a read-only mount stops it.
    # Where mounting is not allowed, the read-only attribute on msconfig.cfg (which the program
    # honours) stands in; the seat sets it with Wine's attrib.
    if mount --bind "$cad" "$cad" 2>/dev/null; then
      if mount -o remount,bind,ro "$cad" 2>/dev/null; then
        echo mount
        return
      fi
      umount "$cad"
    fi
    echo attribute
  fi
}

com_folder='C:\Program Files\ZORV\Bridge On-Off'
# One verb of the installed .com, started by Wine's cmd in the install folder. Prints its output;
# returns its exit code.
installed_com() {
  "$WINE_LOADER" cmd /c "cd /d $com_folder && ZorvBridgeOnOff.com $*" </dev/null 2>&1 | tr -d '\r'
}
verdict_of() { sed -n 's/.*"verdict":"\([^"]*\)".*/\1/p' <<<"$1"; }
backups_of() { sed -n 's/.*"keptBackups":\([0-9]*\).*/\1/p' <<<"$1"; }
leftovers_of() { grep -o '\\\\zrv' <<<"$1" | wc -l; }
holds_of() { sed -n 's/.*"'"$2"'":{"path":"[^"]*","holds":"\([^"]*\)"}.*/\1/p' <<<"$1"; }

# One seat, in a background job: its prefix copied from the template, its starting state, its
# wineserver, the install, the recipe. Writes key=value lines to seat-N.result and everything the
# tools said to seat-N.log (kept after the drill; the prefix is removed). The copies overlap with the other seats' installs.
run_seat() {
  local n=$1 state=$2 read_only
  export WINEPREFIX
  WINEPREFIX=$(seat_prefix "$n")
  local result="$fleet/seat-$n.result" status=0 start output
  exec >"$fleet/seat-$n.log" 2>&1
  echo "state=$state" >"$result"

  start=$(now_ms)
  cp -a "$template" "$WINEPREFIX"
  echo "copy_time=$(seconds_since "$start")" >>"$result"
  read_only=$(make_state "$WINEPREFIX" "$state")
  echo "read_only=$read_only" >>"$result"

  start=$(now_ms)
  wine_session_server
  "$WINE_LOADER" msiexec /i "$msi_win" /qn </dev/null || status=$?
  echo "install_status=$status" >>"$result"
  echo "install_time=$(seconds_since "$start")" >>"$result"
  [[ $status == 0 ]] || return 0
  if [[ $read_only == attribute ]]; then
    "$WINE_LOADER" cmd /c 'attrib +r C:\Bentley\Program\MicroStation\config\msconfig.cfg' </dev/null
  fi
  local want
  want=$(wanted_state "$state")
  echo "wanted=$want" >>"$result"
  if [[ $state == new-release ]]; then
    # Switched ON by the program, which remembers the release it put in place; then the office
    # ships the next one.
    installed_com on || true
    printf '%b' "$customization_release_2" >"$WINEPREFIX/drive_c/Zorv/Bridge/Graphics/config/KVmsconfig.cfg"
  fi

  start=$(now_ms)
  output=$(installed_com status --json) || true
  echo "$output"
  echo "before=$(verdict_of "$output")" >>"$result"
  echo "leftovers_before=$(leftovers_of "$output")" >>"$result"
  status=0
  installed_com status --expect "$want" || status=$?
  echo "detection=$status" >>"$result"
  if [[ $status != 0 ]]; then
    status=0
    output=$(installed_com "${want,,}") || status=$?
    echo "$output"
    echo "remediation=$status" >>"$result"
    # What the .com said, on one line.
    echo "message=$(grep -v '^$' <<<"$output" | tr '\n' ' ')" >>"$result"
  else
    echo "remediation=-" >>"$result"
  fi
  output=$(installed_com status --json) || true
  echo "$output"
  echo "after=$(verdict_of "$output")" >>"$result"
  echo "leftovers_after=$(leftovers_of "$output")" >>"$result"
  echo "backups_after=$(backups_of "$output")" >>"$result"
  echo "ms_after=$(holds_of "$output" msConfig)" >>"$result"
  echo "stock_copies_after=$(holds_of "$output" savedStock) $(holds_of "$output" customSavedStock)" >>"$result"
  echo "recipe_time=$(seconds_since "$start")" >>"$result"
}

echo "Fleet drill: $seats seats, package $(basename "$msi")"
[[ -n ${DISPLAY:-} ]] || wine_session_virtual_display

phase=$(now_ms)
reused=$([[ -f $template/.zorv-ready ]] && echo "reused" || echo "prepared")
wine_session_prefix "$template"
unset WINEPREFIX
template_time=$(seconds_since "$phase")

rm -rf "$fleet"/seat-*
prepared_time=$(seconds_since "$drill_start")

phase=$(now_ms)
for n in $(seq 1 "$seats"); do
  state=${states[$(((n - 1) % ${#states[@]}))]}
  run_seat "$n" "$state" &
  seat_jobs+=($!)
done
for job in "${seat_jobs[@]}"; do
  wait "$job" || true
done
seat_jobs=()
seats_time=$(seconds_since "$phase")

# The table.
echo
row() { printf '%-4s  %-36s  %-11s  %-9s  %-11s  %-11s  %s\n' "$@"; }
row seat "starting state" before detection remediation after "files after"
row ---- ------------------------------------ ----------- --------- ----------- ----------- -----------
declare -A failed_by_code
wanted_after=0
broken=0
messages=()
for n in $(seq 1 "$seats"); do
  declare -A r=([state]="" [install_status]="" [before]="" [detection]="" [remediation]="" [after]="" [message]=""
    [leftovers_before]=0 [leftovers_after]=0 [backups_after]=0 [read_only]="" [wanted]=OFF [ms_after]=""
    [stock_copies_after]="")
  while IFS='=' read -r key value; do
    r[$key]=$value
  done <"$fleet/seat-$n.result" 2>/dev/null || true
  if [[ ${r[install_status]} != 0 || -z ${r[after]} ]]; then
    broken=$((broken + 1))
    printf '%-4s  %-36s  the drill could not run here (install exit %s): see %s\n' "$n" "$(describe_state "${r[state]}")" \
      "${r[install_status]:-none}" "build/fleet/seat-$n.log"
    unset r
    continue
  fi
  state_text=$(describe_state "${r[state]}")
  [[ ${r[state]} == no-write-rights ]] && state_text+=" (${r[read_only]})"
  notes=()
  if ((r[leftovers_before] > r[leftovers_after])); then
    notes+=("$((r[leftovers_before] - r[leftovers_after])) leftovers cleared")
  fi
  ((r[backups_after] == 0)) || notes+=("${r[backups_after]} backup kept")
  if [[ ${r[state]} == new-release ]]; then
    notes+=("msconfig.cfg: ${r[ms_after]}, stock copies: ${r[stock_copies_after]}")
  fi
  notes_text=""
  for note in "${notes[@]}"; do
    notes_text+="${notes_text:+, }$note"
  done
  row "$n" "$state_text" "${r[before]}" "${r[detection]}" "${r[remediation]}" "${r[after]}" "$notes_text"
  if [[ ${r[after]} == "${r[wanted]}" ]]; then
    wanted_after=$((wanted_after + 1))
  else
    code=${r[remediation]}
    [[ $code == - ]] && code="${r[detection]} (detection)"
    failed_by_code[$code]=$((${failed_by_code[$code]:-0} + 1))
    messages+=("seat $n: ${r[message]}")
  fi
  unset r
done

echo
echo "In the state their recipe wants after it (OFF; ON for a new release): $wanted_after of $seats seats."
for code in $(printf '%s\n' "${!failed_by_code[@]}" | sort); do
  echo "Not in that state, remediation exit code $code: ${failed_by_code[$code]} seat(s)"
done
for message in "${messages[@]}"; do
  echo "  $message"
done
for n in $(seq 1 "$seats"); do
  case $(sed -n 's/^read_only=//p' "$fleet/seat-$n.result" 2>/dev/null) in
  mount) echo "Seat $n: MicroStation's config folder was mounted read-only (a read-only bind mount)." ;;
  attribute) echo "Seat $n: no mount allowed here, so msconfig.cfg was given the read-only attribute instead." ;;
  esac
done
echo
echo "Template prefix ($reused): $template_time; ready to start the seats after $prepared_time"
echo "Seats in parallel (prefix copy, wineserver, install, recipe): $seats_time"
for n in $(seq 1 "$seats"); do
  printf '  seat %s: copy %s, install %s, recipe %s\n' "$n" \
    "$(sed -n 's/^copy_time=//p' "$fleet/seat-$n.result")" "$(sed -n 's/^install_time=//p' "$fleet/seat-$n.result")" \
    "$(sed -n 's/^recipe_time=//p' "$fleet/seat-$n.result")"
done
# The seats' prefixes (about 700 MB each) go; their logs and results stay beside them.
stop_fleet
phase=$(now_ms)
rm -rf "$fleet"/seat-*/
echo "Seats removed (logs kept in build/fleet/seat-N.log): $(seconds_since "$phase")"
echo "Whole drill: $(seconds_since "$drill_start")"
[[ $broken == 0 ]]
