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
cad_config="$drive_c/Bentley/Program/MicroStation/config"
zorv_config="$drive_c/Zorv/Bridge/Graphics/config"
mkdir -p "$cad_config" "$zorv_config"
# Seeded once: the demo keeps whatever state the user switched it to.
[[ -f "$cad_config/msconfig.cfg" ]] || printf '%s\n' \
  '# Demo workstation: stand-in for the stock master configuration.' \
  'DEMO_CONFIGURATION = stock' >"$cad_config/msconfig.cfg"
[[ -f "$zorv_config/KVmsconfig.cfg" ]] || printf '%s\n' \
  '# Demo workstation: stand-in for the ZORV Bridge configuration.' \
  'DEMO_CONFIGURATION = zorv-bridge' >"$zorv_config/KVmsconfig.cfg"

if [[ $headless == 0 ]]; then
  echo "Starting ZorvBridgeOnOff.exe on $DISPLAY (demo workstation: $drive_c)"
  "$WINE_LOADER" "$bin/ZorvBridgeOnOff.exe" </dev/null
  exit 0
fi

echo "No display: running on a virtual display."
"$WINE_LOADER" "$bin/ZorvBridgeOnOff.exe" </dev/null >/dev/null 2>&1 &
app=$!
geometry=$("$WINE_LOADER" "$bin/desktop_driver.exe" wait-window </dev/null | tr -d '\r' | tee /dev/stderr |
  sed -n 's/^geometry=//p')
import -window root ${geometry:+-crop "$geometry"} +repage "$demo/window.png"
echo "Screenshot of the window saved to build/demo/window.png"
"$WINE_LOADER" "$bin/desktop_driver.exe" press Exit </dev/null | tr -d '\r'
wait "$app"
