# Source this file (bash) to run Windows programs of this project under Wine.
#
# Everything Wine keeps lives in a throw-away HOME inside the build folder, so
# a run never touches the user's own ~/.wine and a fresh clone starts from a
# known prefix. scripts/setup.sh creates the prefix; this file only points at it.
#
#   NOTABIX_ROOT       the repository root (derived from this file's location)
#   HOME, WINEPREFIX   build/wine-home and build/wine-home/.wine
#   LC_ALL             zh_CN.UTF-8: Wine derives the ANSI code page (936) from it
#   DISPLAY            kept when already set, otherwise :97;
#                      notabix_display_begin below sets it to its Xvfb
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
export NOTABIX_WINE_HOME="${NOTABIX_WINE_HOME:-$NOTABIX_ROOT/build/wine-home}"
mkdir -p "$NOTABIX_WINE_HOME/Desktop"
export HOME="$NOTABIX_WINE_HOME"
export WINEPREFIX="$NOTABIX_WINE_HOME/.wine"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop menu entries or file associations on the host; no Mono/Gecko
# installer dialogs (nothing here uses .NET or the HTML engine).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}"
export LC_ALL=zh_CN.UTF-8
export DISPLAY="${DISPLAY:-:97}"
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
# programs (a test run): an Xvfb on display :$NOTABIX_TEST_DISPLAY (97 unless
# set) and a persistent wineserver, which makes each program start in well
# under a second and keeps Wine's helper processes alive between programs.
# Several runs may overlap (other clones share the display, other build folders
# share the prefix): each holds a shared lock while it runs, and whoever ends
# last, and so can take the lock exclusively, stops what the locks guard.
# The locks are file descriptors 8 (display) and 9 (prefix); a child that
# inherited one would hold the lock for as long as it lives, so every program
# started meanwhile goes through notabix_unlocked, which closes both.
notabix_unlocked() {
  "$@" 8>&- 9>&-
}

notabix_session_begin() {
  notabix_display_begin && notabix_wineserver_begin
}

notabix_session_end() {
  notabix_wineserver_end
  notabix_display_end
}

notabix_display_begin() {
  local n="${NOTABIX_TEST_DISPLAY:-97}"
  export DISPLAY=":$n"
  exec 8>"/tmp/.notabix-display$n.lock"
  flock -s 8
  NOTABIX_DISPLAY_LOCKED=1
  if ! notabix_display_alive; then
    # setsid: the server belongs to no terminal's process group, so a Ctrl-C
    # of one run does not take the display from the others.
    # Started directly, not through notabix_unlocked: a function in the
    # background runs in a subshell that would keep the lock open.
    setsid Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp \
      >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null 8>&- 9>&- &
    local tries=0
    until notabix_display_alive; do
      if ((++tries > 100)); then
        echo "Xvfb did not start on $DISPLAY (see $NOTABIX_WINE_LOG)" >&2
        return 1
      fi
      sleep 0.1
    done
  fi
}

notabix_wineserver_begin() {
  exec 9>"$NOTABIX_WINE_HOME/session.lock"
  flock -s 9
  NOTABIX_PREFIX_LOCKED=1
  # Output to the log, so no caller's pipe stays open behind the server.
  notabix_unlocked wineserver -p >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
  # Start the helper processes now, with harmless standard handles.
  notabix_unlocked wine cmd /c exit >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
}

notabix_wineserver_end() {
  if [[ -n "${NOTABIX_PREFIX_LOCKED:-}" ]]; then
    if flock -x -n 9; then
      wineserver -k >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
      wineserver -w >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null || true
    fi
    exec 9>&-
    unset NOTABIX_PREFIX_LOCKED
  fi
}

notabix_display_end() {
  if [[ -n "${NOTABIX_DISPLAY_LOCKED:-}" ]]; then
    if flock -x -n 8; then
      local pid
      pid="$(tr -d ' ' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null || true)"
      if [[ -n "$pid" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
        kill "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
      fi
    fi
    exec 8>&-
    unset NOTABIX_DISPLAY_LOCKED
  fi
}
