# Source this file (bash) to run Windows programs of this project under Wine.
#
# Everything Wine keeps lives in a throw-away HOME inside the build folder, so
# a run never touches the user's own ~/.wine and a fresh clone starts from a
# known prefix. Each Windows build folder has its own (the build's emulator
# and scripts/wine-ctest point at <build>/wine-home); scripts/setup.sh creates
# prefixes; this file only points at one.
#
#   NOTABIX_ROOT       the repository root (derived from this file's location)
#   HOME, WINEPREFIX   $NOTABIX_WINE_HOME and its .wine; by default the windows
#                      preset's build/windows/wine-home
#   LC_ALL             zh_CN.UTF-8: Wine derives the ANSI code page (936) from it
#   DISPLAY            kept when already set; notabix_display_begin below
#                      sets it to the Xvfb it starts
#   NOTABIX_WINE_LOG   where scripts/wine-run puts Wine's own diagnostics
#   NOTABIX_URL_LOG    Windows path of the file that receives every URL the
#                      programs open with the shell (see scripts/setup.sh)
#   NOTABIX_WINE_AS_ROOT  1 when Wine runs as root (see below)
#
# Any of these may be set before sourcing to override the default, except
# HOME, which always becomes the throw-away one (NOTABIX_WINE_HOME moves it).

NOTABIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NOTABIX_ROOT

# Remember the caller's HOME once, so sourcing twice does not lose it.
export NOTABIX_REAL_HOME="${NOTABIX_REAL_HOME:-$HOME}"
export NOTABIX_WINE_HOME="${NOTABIX_WINE_HOME:-$NOTABIX_ROOT/build/windows/wine-home}"
mkdir -p "$NOTABIX_WINE_HOME/Desktop"
export HOME="$NOTABIX_WINE_HOME"
export WINEPREFIX="$NOTABIX_WINE_HOME/.wine"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop menu entries or file associations on the host; no Mono/Gecko
# installer dialogs (nothing here uses .NET or the HTML engine).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}"
export LC_ALL=zh_CN.UTF-8
export NOTABIX_WINE_LOG="${NOTABIX_WINE_LOG:-$NOTABIX_WINE_HOME/wine.log}"
# Wine run by root cannot refuse writes to a read-only file (it relies on Unix
# permissions, which root bypasses); tests of read-only files read this to skip
# with that reason. Sharing modes and locks are enforced either way.
if [[ "$(id -u)" == 0 ]]; then
  export NOTABIX_WINE_AS_ROOT=1
fi
# Z: is Wine's mapping of the Unix root.
export NOTABIX_URL_LOG="${NOTABIX_URL_LOG:-Z:${NOTABIX_WINE_HOME//\//\\}\\opened-urls.txt}"

# True when an X server answers on $DISPLAY.
notabix_display_alive() {
  xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}

# notabix_session_begin / notabix_session_end bracket a run of Windows
# programs (a test run): an X server of the run's own and a persistent
# wineserver for its own prefix, which makes each program start in well under
# a second and keeps Wine's helper processes alive between programs. Nothing is
# shared with another run: each starts its own Xvfb on a display number the
# server picks (-displayfd) and works in the prefix of its build folder, so
# runs of several clones or build folders never meet on a display, a
# clipboard or a wineserver.
notabix_session_begin() {
  notabix_display_begin && notabix_wineserver_begin
}

notabix_session_end() {
  notabix_wineserver_end
  notabix_display_end
}

# Starts an Xvfb of this shell's own and points DISPLAY at it.
notabix_display_begin() {
  local number_file
  number_file="$(mktemp "${TMPDIR:-/tmp}/notabix-display.XXXXXX")"
  # setsid: the server belongs to no terminal's process group, so a Ctrl-C
  # reaches the script, which then stops it in order.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$number_file" >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null &
  NOTABIX_XVFB_PID=$!
  local tries=0
  # Xvfb writes its display number (one write) once it accepts clients.
  until grep -qx '[0-9]\+' "$number_file"; do
    if ! kill -0 "$NOTABIX_XVFB_PID" 2>/dev/null || ((++tries > 200)); then
      echo "Xvfb did not start (see $NOTABIX_WINE_LOG)" >&2
      rm -f "$number_file"
      unset NOTABIX_XVFB_PID
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$number_file")"
  rm -f "$number_file"
}

notabix_display_end() {
  if [[ -n "${NOTABIX_XVFB_PID:-}" ]]; then
    kill "$NOTABIX_XVFB_PID" 2>/dev/null || true
    while kill -0 "$NOTABIX_XVFB_PID" 2>/dev/null; do sleep 0.05; done
    unset NOTABIX_XVFB_PID
  fi
}

notabix_wineserver_begin() {
  # Output to the log, so no caller's pipe stays open behind the server.
  wineserver -p >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
  # Start the helper processes now, with harmless standard handles.
  wine cmd /c exit >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
  NOTABIX_WINESERVER_STARTED=1
}

notabix_wineserver_end() {
  if [[ -n "${NOTABIX_WINESERVER_STARTED:-}" ]]; then
    wineserver -k >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
    wineserver -w >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
    unset NOTABIX_WINESERVER_STARTED
  fi
}
