#!/usr/bin/env bash
# The batch recipes of the administrators' document (docs/administrating.md), run as they stand
# there by Wine's cmd, in a Wine prefix of their own (build/wine-recipes) with a wineserver of its
# own, against the built ZorvBridgeOnOff.com placed where the installer puts it, on invented
# workstations.
#   readme_recipes_test.sh COM BUILD_FOLDER
set -euo pipefail

com=$1
build=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
recipes_doc="$root/docs/administrating.md"

# The recipes this test runs; a recipe marked in that document and not listed here fails the test.
recipes=(gpo-startup.cmd seat-report.cmd switch-when-closed.cmd)

source "$root/scripts/wine-session.sh"
# MicroStation, as the tests' stand-in program run from its folder; ended whatever happens.
microstation_pid=""
close_microstation() {
  if [[ -n $microstation_pid ]]; then
    kill "$microstation_pid" 2>/dev/null || true
    wait "$microstation_pid" 2>/dev/null || true
    microstation_pid=""
  fi
}
trap 'close_microstation; wine_session_stop' EXIT
wine_session_prefix "$build/wine-recipes"
wine_session_server

drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/ZORV/Bridge On-Off"
# Installed as the package installs it: the event source registered too, so that a seat that is
# ready reads as ready.
wine_session_run reg add 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\ZORV Bridge On-Off' \
  /v EventMessageFile /t REG_EXPAND_SZ /d 'C:\Program Files\ZORV\Bridge On-Off\ZorvBridgeOnOff.exe' /f \
  </dev/null >/dev/null 2>&1
office="$drive_c/Zorv/Bridge"
cad="$drive_c/Bentley/Program/MicroStation/config"
reports="$drive_c/seat-reports"
# %SystemRoot%\Temp, which a fresh Wine prefix spells in lower case.
log="$drive_c/windows/temp/ZorvBridgeOnOff-startup.log"
# Wine hands a Windows exit code to Unix in 8 bits.
not_installed=$((9009 % 256))

passed=0
failed=0
expect() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}

# Each marked block (an HTML comment "<!-- recipe: NAME -->" right before a ```bat fence), with
# CRLF line ends as a Windows editor saves it, into C:\recipes.
extract_recipes() {
  rm -rf "$drive_c/recipes"
  mkdir -p "$drive_c/recipes"
  awk -v out="$drive_c/recipes" '
    /^<!-- recipe: .* -->$/ { name = $3; want_fence = 1; next }
    want_fence { want_fence = 0; if ($0 == "```bat") { file = out "/" name; printf "" > file; next } name = "" }
    file != "" && $0 == "```" { close(file); file = ""; name = ""; next }
    file != "" { printf "%s\r\n", $0 > file }' "$recipes_doc"
}
extract_recipes
for found in "$drive_c"/recipes/*; do
  [[ -e $found ]] || break
  name=$(basename "$found")
  expect "the recipe $name marked in docs/administrating.md is one this test runs" eval '[[ " ${recipes[*]} " == *" $name "* ]]'
done
for name in "${recipes[@]}"; do
  expect "docs/administrating.md has the recipe $name, marked and in a bat block" test -s "$drive_c/recipes/$name"
done
# A recipe marked in another document would never be run: the marks belong to that one alone.
marks_no_recipe() { ! grep -q '^<!-- recipe: ' "$1"; }
for doc in "$root/README.md" "$root"/docs/*.md; do
  [[ $doc == "$recipes_doc" ]] && continue
  expect "${doc#"$root/"} marks no recipe (only docs/administrating.md's are run)" marks_no_recipe "$doc"
done

stock='RECIPE_TEST = stock configuration\r\n'
custom='RECIPE_TEST = customization configuration\r\n'
# A seat as the customization's deployment and a switch leave it: the record, the customization's
# file, and the four configuration files as after a switch to ON or to OFF.
lay_out() {
  local state=$1
  rm -rf "$drive_c/Zorv" "$drive_c/Bentley"
  mkdir -p "$office/Graphics/config" "$cad"
  printf '[Configuration Status]\r\nStatus=%s\r\n' "$state" >"$office/ZorvBridge.ini"
  printf "$custom" >"$office/Graphics/config/KVmsconfig.cfg"
  printf "$stock" >"$office/Graphics/config/amsconfig.cfg"
  printf "$stock" >"$cad/amsconfig.cfg"
  if [[ $state == ON ]]; then printf "$custom" >"$cad/msconfig.cfg"; else printf "$stock" >"$cad/msconfig.cfg"; fi
}
install_com() {
  mkdir -p "$installed"
  cp "$com" "$installed/ZorvBridgeOnOff.com"
}
# Every folder under C:\Zorv and C:\Bentley, and every file with its size, bytes and time of last
# change. (A folder's time is left out: check proves its rights with a file made and removed there.)
workstation() {
  (cd "$drive_c" && find Zorv Bentley \( -type d -printf 'd %p\n' \) -o -printf '%y %p %s %T@\n' 2>/dev/null | sort &&
    find Zorv Bentley -type f -exec sha256sum {} + 2>/dev/null | sort) || true
}
# The same without the settings file, which a failed switch writes and then puts back as it was.
configuration_files() { workstation | grep -v ZorvBridge.ini || true; }
holds() { cmp -s "$1" <(printf "$2"); }
record_is() { grep -qx "Status=$1"$'\r' "$office/ZorvBridge.ini"; }

# Runs C:\recipes\NAME with its parameters through "wine cmd /c"; its exit status in status.
run() {
  local name=$1
  shift
  status=0
  wine_session_run cmd /c "C:\\recipes\\$name" "$@" </dev/null >"$build/recipe-output.txt" 2>&1 || status=$?
}

echo "== gpo-startup.cmd"
install_com
rm -f "$log"
lay_out ON
run gpo-startup.cmd
expect "an ON seat: exit code 0" test "$status" == 0
expect "an ON seat: msconfig.cfg is the stock file again" holds "$cad/msconfig.cfg" "$stock"
expect "an ON seat: the record says OFF" record_is OFF
expect "an ON seat: the saved copies and the customization's file are untouched" eval \
  'holds "$cad/amsconfig.cfg" "$stock" && holds "$office/Graphics/config/amsconfig.cfg" "$stock" &&
   holds "$office/Graphics/config/KVmsconfig.cfg" "$custom"'
expect "an ON seat: the log says the switch ended with 0" grep -q "OFF ended with exit code 0" "$log"

before=$(workstation)
sleep 1 # a rewrite would show in the files' times
run gpo-startup.cmd
expect "an OFF seat: exit code 0" test "$status" == 0
expect "an OFF seat: nothing written, not even the settings file" test "$(workstation)" == "$before"
expect "an OFF seat: the log says it was already OFF" grep -q "already OFF" "$log"

run gpo-startup.cmd ON
expect "with ON, an OFF seat: exit code 0" test "$status" == 0
expect "with ON, an OFF seat: msconfig.cfg is the customization's file" holds "$cad/msconfig.cfg" "$custom"
expect "with ON, an OFF seat: the record says ON" record_is ON

# A new release of the customization lands on the seat the recipe switched ON: the recipe for ON
# takes it as it stands, and both saved copies stay the stock file.
release2='RECIPE_TEST = customization configuration, its next release\r\n'
printf "$release2" >"$office/Graphics/config/KVmsconfig.cfg"
run gpo-startup.cmd ON
expect "with ON, a new release: exit code 0" test "$status" == 0
expect "with ON, a new release: msconfig.cfg is the new release" holds "$cad/msconfig.cfg" "$release2"
expect "with ON, a new release: both saved copies are still the stock file" eval \
  'holds "$cad/amsconfig.cfg" "$stock" && holds "$office/Graphics/config/amsconfig.cfg" "$stock"'
expect "with ON, a new release: the log says the switch ended with 0" grep -q "ON ended with exit code 0" "$log"

# Out of step: the record says OFF, the customization is in place.
lay_out ON
printf '[Configuration Status]\r\nStatus=OFF\r\n' >"$office/ZorvBridge.ini"
run gpo-startup.cmd
expect "a seat out of step: exit code 0" test "$status" == 0
expect "a seat out of step: switched OFF" eval 'holds "$cad/msconfig.cfg" "$stock" && record_is OFF'

# ON with neither saved stock copy: OFF cannot put MicroStation's file back.
lay_out ON
rm "$cad/amsconfig.cfg" "$office/Graphics/config/amsconfig.cfg"
before=$(configuration_files)
run gpo-startup.cmd
expect "a failing switch: exit code 1" test "$status" == 1
expect "a failing switch: the files stay as they were, the record ON" \
  eval '[[ $(configuration_files) == "$before" ]] && record_is ON'
expect "a failing switch: the .com's error is in the log" grep -q "OFF ended with exit code 1" "$log"

lay_out ON
rm -rf "$drive_c/Zorv"
before=$(workstation)
run gpo-startup.cmd
expect "no C:\\Zorv: exit code 5" test "$status" == 5
expect "no C:\\Zorv: MicroStation's files untouched" test "$(workstation)" == "$before"
expect "no C:\\Zorv: the log says so" grep -q "not set up" "$log"

lay_out ON
before=$(workstation)
run gpo-startup.cmd MAYBE
expect "a parameter other than ON or OFF: exit code 2" test "$status" == 2
expect "a parameter other than ON or OFF: nothing changed" test "$(workstation)" == "$before"

rm -rf "$installed"
run gpo-startup.cmd
expect "the .com not installed: exit code 9009 (8 bits: $not_installed)" test "$status" == "$not_installed"
expect "the .com not installed: nothing changed" test "$(workstation)" == "$before"
expect "the .com not installed: the log says so" grep -q "is not installed" "$log"
install_com

echo "== seat-report.cmd"
computer=$(wine_session_run cmd /c 'echo %COMPUTERNAME%' </dev/null | tr -d '\r\n ')
json="$reports/$computer.json"
text="$reports/$computer.txt"
# One JSON value of the report, by a path of keys ("files msConfig holds").
json_value() {
  python3 -c 'import json, sys
value = json.load(open(sys.argv[1], encoding="utf-8"))
for key in sys.argv[2:]:
    value = value[key]
print(value)' "$json" "$@"
}

rm -rf "$reports"
mkdir -p "$reports"
lay_out ON
before=$(workstation)
run seat-report.cmd 'C:\seat-reports'
expect "a ready ON seat: exit code 0" test "$status" == 0
expect "a ready ON seat: the JSON is named after the computer and says so" \
  test "$(json_value computer 2>&1)" == "$computer"
expect "a ready ON seat: the JSON's verdict is ON" test "$(json_value verdict 2>&1)" == ON
expect "a ready ON seat: the JSON tells what msconfig.cfg holds" \
  test "$(json_value files msConfig holds 2>&1)" == customization
expect "a ready ON seat: the JSON ends with CRLF" test "$(tail -c 2 "$json" | od -An -c | tr -d ' ')" == '\r\n'
expect "a ready ON seat: the readiness report has only ok lines" \
  eval 'grep -q "^ok " "$text" && ! grep -qv "^ok " <(tr -d "\r" <"$text")'
expect "a ready ON seat: nothing changed" test "$(workstation)" == "$before"

rm -f "$reports"/*
rm "$cad/amsconfig.cfg" "$office/Graphics/config/amsconfig.cfg"
run seat-report.cmd 'C:\seat-reports'
expect "ON without a saved stock copy: exit code 4" test "$status" == 4
expect "ON without a saved stock copy: the report names the failure" grep -q "^failed .*No saved stock copy" "$text"
expect "ON without a saved stock copy: the JSON's note says OFF could not put the stock file back" \
  eval 'json_value note | grep -q "OFF could not put"'

rm -f "$reports"/*
rm -rf "$drive_c/Zorv"
run seat-report.cmd 'C:\seat-reports'
expect "no C:\\Zorv: exit code 5" test "$status" == 5
expect "no C:\\Zorv: the JSON's verdict is \"not set up\"" test "$(json_value verdict 2>&1)" == "not set up"

lay_out ON
rm -rf "$reports"
run seat-report.cmd 'C:\seat-reports'
expect "a report folder out of reach: exit code 1" test "$status" == 1

echo "== switch-when-closed.cmd"
# Started once the .com sees it running.
start_microstation() {
  cp "$build/bin/stand_in_program.exe" "$drive_c/Bentley/Program/MicroStation/ustation.exe"
  "$WINE_LOADER" 'C:\Bentley\Program\MicroStation\ustation.exe' </dev/null >/dev/null 2>&1 &
  microstation_pid=$!
  local tries
  for tries in $(seq 50); do
    "$WINE_LOADER" "$installed/ZorvBridgeOnOff.com" status </dev/null 2>/dev/null |
      grep -q '^MicroStation running: *yes' && return 0
    sleep 0.2
  done
  return 1
}

lay_out ON
run switch-when-closed.cmd
expect "MicroStation closed: exit code 0" test "$status" == 0
expect "MicroStation closed: switched OFF" eval 'holds "$cad/msconfig.cfg" "$stock" && record_is OFF'
expect "MicroStation closed: no note, since nothing runs" eval '! grep -q "MicroStation is running" "$build/recipe-output.txt"'

run switch-when-closed.cmd OFF
expect "already OFF: exit code 0" test "$status" == 0
expect "already OFF: it says so" grep -q "already OFF" "$build/recipe-output.txt"

lay_out ON
expect "the stand-in for MicroStation runs" start_microstation
before=$(workstation)
run switch-when-closed.cmd OFF 0
expect "MicroStation running to the end of the wait: exit code 6" test "$status" == 6
expect "MicroStation running to the end of the wait: pending, and says so" grep -q "pending, MicroStation is running" "$build/recipe-output.txt"
expect "MicroStation running to the end of the wait: nothing changed" test "$(workstation)" == "$before"

# Closed a moment into the wait: the next look, ten seconds on, finds it closed and switches.
(run switch-when-closed.cmd OFF 60; echo "$status" >"$build/recipe-status.txt") &
waiting=$!
sleep 3
expect "MicroStation closed during the wait: the seat still waited" record_is ON
close_microstation
wait "$waiting"
expect "MicroStation closed during the wait: exit code 0" test "$(cat "$build/recipe-status.txt")" == 0
expect "MicroStation closed during the wait: switched OFF" eval 'holds "$cad/msconfig.cfg" "$stock" && record_is OFF'
expect "MicroStation closed during the wait: no note, since it was closed" \
  eval 'grep -q "currently not active" "$build/recipe-output.txt" && ! grep -q "MicroStation is running" "$build/recipe-output.txt"'

echo
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
