# Sourced by the test and demo scripts: one Wine prefix, one virtual display when
# needed, and one persistent wineserver for the whole run, all stopped on exit.

WINE_LOADER=/usr/lib/wine/wine64
WINESERVER_BIN=/usr/lib/wine/wineserver
[[ -x $WINE_LOADER ]] || WINE_LOADER=$(command -v wine64 || command -v wine)
[[ -x $WINESERVER_BIN ]] || WINESERVER_BIN=$(command -v wineserver)

# A script that stops at a failing command (set -e) says which and where: most of the Wine
# steps here send their output to /dev/null. Only the script's own shell speaks: a failure in
# a pipeline, a background job or a command substitution is the script's to judge.
if [[ $- == *e* ]]; then
  set -o errtrace
  trap '_wine_session_status=$?
    [[ $BASHPID != "$$" ]] ||
      echo "${BASH_SOURCE[0]:-$0}:$LINENO: \"$BASH_COMMAND\" failed (exit status $_wine_session_status)" >&2' ERR
fi

export WINEDEBUG=-all
# No Mono or Gecko installers: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

_xvfb_pid=""

# Runs a Wine program with the arguments given, as "$WINE_LOADER" would. Debian's Wine 8 now
# and then dies in glibc's exit, after the Windows program has ended (ld.so's "_dl_fini"
# assertion, exit status 127), and the program's exit code is lost with it: such a run is made
# once more, and says so on standard error.
wine_session_run() {
  local errors status=0 attempt
  errors=$(mktemp)
  for attempt in 1 2; do
    status=0
    "$WINE_LOADER" "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    if [[ $status == 127 && $attempt == 1 ]] && grep -q 'Inconsistency detected by ld.so: dl-fini' "$errors"; then
      echo "Wine's loader failed in its exit after \"$*\" (its exit code was lost): running it again" >&2
      continue
    fi
    break
  done
  rm -f "$errors"
  return "$status"
}

_mounts=()

# Mounts a small tmpfs (1 MB) at a folder for the "disk full" faults. Where mounting is not
# allowed (only root may), says so and returns false. wine_session_stop unmounts it.
wine_session_small_disk() {
  local dir="$1"
  mkdir -p "$dir"
  if mount -t tmpfs -o size=1m tmpfs "$dir" 2>/dev/null; then
    _mounts+=("$dir")
    return 0
  fi
  echo "Could not mount a small tmpfs at $dir: the \"disk full\" faults are not covered there." >&2
  return 1
}

# Wine's name for a Unix path (Z: is the Unix root).
wine_session_windows_path() {
  local path="$1"
  echo "Z:${path//\//\\}"
}

wine_session_stop() {
  if [[ -n "${WINEPREFIX:-}" ]]; then
    "$WINESERVER_BIN" -k >/dev/null 2>&1 || true
    "$WINESERVER_BIN" -w >/dev/null 2>&1 || true
  fi
  local mounted
  for mounted in "${_mounts[@]}"; do
    umount "$mounted" 2>/dev/null || true
  done
  _mounts=()
  if [[ -n "$_xvfb_pid" ]]; then
    kill "$_xvfb_pid" 2>/dev/null || true
    wait "$_xvfb_pid" 2>/dev/null || true
    _xvfb_pid=""
  fi
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY. Xvfb takes the first
# free number and writes it once it accepts connections (-displayfd): a number chosen here
# could be taken by another run's Xvfb in the meantime, and this run would then draw on that
# display and lose it when that run ends.
wine_session_virtual_display() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" </dev/null >/dev/null 2>&1 &
  _xvfb_pid=$!
  local tries
  for tries in $(seq 1 200); do
    if [[ -s $number_file ]]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  kill "$_xvfb_pid" 2>/dev/null || true
  _xvfb_pid=""
  echo "Could not start a virtual display (Xvfb)" >&2
  return 1
}

# Creates the prefix on first use and sets it up for unattended runs.
wine_session_prefix() {
  export WINEPREFIX="$1"
  export WINEARCH=win64
  if [[ ! -f "$WINEPREFIX/.zorv-ready" ]]; then
    echo "Preparing the Wine prefix $WINEPREFIX (first run only)..."
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wine_session_run wineboot -i </dev/null >/dev/null 2>&1
    # A crash must fail a test, not wait behind a dialog nobody will close.
    wine_session_run reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
    "$WINESERVER_BIN" -w
    # The first boot after "wineboot -i" still sets the prefix up (Wine's services and drivers,
    # started for the first time, change its registry), alongside the first programs of the run:
    # it is made here and waited out, so that a run's first session boots the prefix as every
    # later one does.
    wine_session_run wineboot </dev/null >/dev/null 2>&1
    "$WINESERVER_BIN" -w
    touch "$WINEPREFIX/.zorv-ready"
  fi
  # Debian's Wine 8 does not find its own fonts (MS Sans Serif, Tahoma) in
  # /usr/share/wine/fonts and falls back to wider DejaVu faces; the prefix's Fonts
  # folder is always searched.
  cp -u /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

# Without a window manager (a virtual display) Wine waits about 2 s for every hidden or
# destroyed window unless it leaves windows unmanaged; on a desktop, the window manager
# should frame the window as usual. Takes Y or N.
wine_session_managed_windows() {
  wine_session_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$1" /f </dev/null >/dev/null 2>&1
}

# One wineserver for the whole run keeps every Wine process start fast. Its outputs are
# detached so that nothing waiting on our pipes (ctest, make) hangs on it.
wine_session_server() {
  # Exit status 2: a server for this prefix already runs, which serves as well.
  "$WINESERVER_BIN" -p </dev/null >/dev/null 2>&1 || [[ $? == 2 ]]
  # Wine's own services (services.exe, plugplay, ...) start with the first Wine program
  # and inherit its outputs: start them here, detached, not under a test runner's pipes.
  wine_session_run wineboot </dev/null >/dev/null 2>&1
}
