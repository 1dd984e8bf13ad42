#!/usr/bin/env bash
# Measures the program under Wine on a virtual display, in a prefix of its own
# (build/wine-bench), and prints one table. It reports; it never fails the build.
#   scripts/bench.sh            the table, the calls of a press, and what each part adds to the exe
#   scripts/bench.sh --quick    the same with three runs each, to try the bench itself
#   scripts/bench.sh --detail   the table, then where the switch and start-up time go
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-session.sh
trap wine_session_stop EXIT

bin="$PWD/build/bin"
quick=()
detail=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=(--quick) ;;
    --detail) detail=1 ;;
  esac
done

wine_session_virtual_display || exit 0
wine_session_prefix "$PWD/build/wine-bench"
wine_session_server
wine_session_managed_windows N

# The workstation the program opens on: status OFF, both configuration folders present.
# The harness writes the configuration files at each size and resets them between runs.
drive_c="$WINEPREFIX/drive_c"
mkdir -p "$drive_c/Zorv/Bridge/Graphics/config" "$drive_c/Bentley/Program/MicroStation/config"
printf '[Configuration Status]\r\nStatus=OFF\r\n' >"$drive_c/Zorv/Bridge/ZorvBridge.ini"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo
echo "ZorvBridgeOnOff benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores; $("$WINE_LOADER" --version) (wine64), Xvfb display $DISPLAY"
echo

harness() { "$WINE_LOADER" "$bin/zorv_bench.exe" "$@" </dev/null; }

# Z: is Wine's view of the Unix root, where the build puts the programs.
harness table "Z:${bin//\//\\}" "${quick[@]}" || echo "The benchmark stopped early (see above)."
echo
harness calls || true
echo
python3 scripts/exe_map.py build/ZorvBridgeOnOff.map "$bin/ZorvBridgeOnOff.exe" || true

if [[ $detail == 1 ]]; then
  echo
  harness switch-phases || true
  echo
  harness startup-phases "Z:${bin//\//\\}" || true
fi
exit 0
