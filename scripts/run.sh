#!/usr/bin/env bash
# Starts the program on a demo workstation: a Wine prefix under build/ with an office
# folder and a CAD configuration folder holding small invented configuration files.
# Without a display it runs on a virtual one, saves a screenshot and ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-session.sh
trap wine_session_stop EXIT

bin="$PWD/build/bin"
demo="$PWD/build/demo"
mkdir -p "$demo"

headless=0
if [[ -z "${DISPLAY:-}" ]]; then
  headless=1
  wine_session_virtual_display
fi
wine_session_prefix "$PWD/build/wine-demo"
wine_session_server
wine_session_managed_windows "$([[ $headless == 1 ]] && echo N || echo Y)"

drive_c="$WINEPREFIX/drive_c"
settings="$drive_c/Zorv/Bridge/ZorvBridge.ini"
cad_config="$drive_c/Bentley/Program/MicroStation/config"
zorv_config="$drive_c/Zorv/Bridge/Graphics/config"
mkdir -p "$cad_config" "$zorv_config"
printf '%s\r\n' '# Demo workstation: stand-in for the stock master configuration.' \
  'DEMO_CONFIGURATION = stock' >"$demo/stock.cfg"
printf '%s\r\n' '# Demo workstation: stand-in for the ZORV Bridge configuration.' \
  'DEMO_CONFIGURATION = zorv-bridge' >"$demo/customization.cfg"
# Seeded once: the demo keeps whatever state the user switched it to.
[[ -f "$cad_config/msconfig.cfg" ]] || cp "$demo/stock.cfg" "$cad_config/msconfig.cfg"
[[ -f "$zorv_config/KVmsconfig.cfg" ]] || cp "$demo/customization.cfg" "$zorv_config/KVmsconfig.cfg"

if [[ $headless == 0 ]]; then
  echo "Starting ZorvBridgeOnOff.exe on $DISPLAY (demo workstation: $drive_c)"
  "$WINE_LOADER" "$bin/ZorvBridgeOnOff.exe" </dev/null
  exit 0
fi

driver() { "$WINE_LOADER" "$bin/desktop_driver.exe" "$@" </dev/null | tr -d '\r'; }

version_of() {
  if [[ ! -f $1 ]]; then echo "absent"
  elif cmp -s "$1" "$demo/stock.cfg"; then echo "stock"
  elif cmp -s "$1" "$demo/customization.cfg"; then echo "customization"
  else echo "other contents"; fi
}

show_workstation() {
  local status=""
  [[ -f $settings ]] && status=$(tr -d '\r' <"$settings" | sed -n 's/^[Ss]tatus *= *//p' | head -n 1)
  printf '  %-56s %s\n' \
    'status record in C:\Zorv\Bridge\ZorvBridge.ini' "${status:-(none)}" \
    'C:\Bentley\Program\MicroStation\config\msconfig.cfg' "$(version_of "$cad_config/msconfig.cfg")" \
    'C:\Bentley\Program\MicroStation\config\amsconfig.cfg' "$(version_of "$cad_config/amsconfig.cfg")" \
    'C:\Zorv\Bridge\Graphics\config\amsconfig.cfg' "$(version_of "$zorv_config/amsconfig.cfg")" \
    'C:\Zorv\Bridge\Graphics\config\KVmsconfig.cfg' "$(version_of "$zorv_config/KVmsconfig.cfg")"
}

# Starts the program, waits for its window, presses a button and waits for the end.
run_and_press() {
  "$WINE_LOADER" "$bin/ZorvBridgeOnOff.exe" </dev/null >/dev/null 2>&1 &
  local app=$!
  local seen geometry
  seen=$(driver wait-window)
  grep -v '^geometry=' <<<"$seen"
  geometry=$(sed -n 's/^geometry=//p' <<<"$seen")
  if [[ -n "${2:-}" ]]; then
    import -window root ${geometry:+-crop "$geometry"} +repage "$2"
    echo "Screenshot of the window saved to ${2#"$PWD/"}"
  fi
  driver press "$1"
  wait "$app"
  show_workstation
}

echo "No display: running on a virtual display."
echo "Before:"
show_workstation
run_and_press ON "$demo/window.png"
run_and_press OFF
