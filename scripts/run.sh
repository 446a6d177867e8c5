#!/usr/bin/env bash
# The project's build-and-start command (Debian 12, as root):
#
#   bash scripts/run.sh                 # set up, build, assemble dist/Notabix/, start it
#   bash scripts/run.sh --no-build [DIR]  # start DIR (default dist/Notabix/) as it is
#
# Installs what is missing (scripts/setup.sh), builds the Windows program and
# assembles the ready-to-copy folder dist/Notabix/ (Notabix.exe and an empty
# note database "_.udb") and the portable zip dist/Notabix-<version>-win64.zip
# (the program, a new empty "_.udb" and 使用说明.txt in a folder Notabix),
# then starts the program from the folder under Wine in
# Simplified Chinese and waits until it ends. Quit it from its tray icon's
# menu (退出程序), with Alt+F4 in its window (the window has no close button),
# or with Ctrl-C here: Ctrl-C asks the program to close as its exit item does
# and waits for it; a second Ctrl-C, or a program that has not closed after
# ten seconds (a message box may be open), stops it at once.
#
# The program runs in a Wine prefix of its own, build/run-wine-home, apart
# from the tests' build/wine-home: a test's copy of the program never makes
# this one refuse to start. Without a display ($DISPLAY unset) it shows on an
# Xvfb of its own, on the display number the server picks, which it names
# (a screenshot is then `import -display :N -window root shot.png`). At the end it stops, in this
# order, what it started itself: the program, Wine's helper processes and
# server, the Xvfb. Wine's own messages go to build/run-wine-home/wine.log.
#
#   NOTABIX_RUN_WINE_HOME  the Wine home (prefix in its .wine), default build/run-wine-home
#   NOTABIX_CLOSE_WINDOW   the close helper, default build/windows/scripts/close-window/close-window.exe
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

say() { printf 'run.sh: %s\n' "$*"; }

build=1
folder="$ROOT/dist/Notabix"
while (($#)); do
  case "$1" in
    --no-build) build=0 ;;
    -h | --help)
      sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    -*)
      echo "run.sh: unknown option $1 (see --help)" >&2
      exit 2
      ;;
    *) folder="$(realpath -m "$1")" ;;
  esac
  shift
done

run_home="${NOTABIX_RUN_WINE_HOME:-$ROOT/build/run-wine-home}"
close_window="${NOTABIX_CLOSE_WINDOW:-$ROOT/build/windows/scripts/close-window/close-window.exe}"
user_display="${DISPLAY:-}"

# One set-up: the packages, and the prefixes of the build (which makes the
# empty "_.udb" with notabix-db.exe) and of the program (made once).
if ((build)); then
  bash scripts/setup.sh "$ROOT/build/windows/wine-home" "$run_home"
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target dist close-window
else
  bash scripts/setup.sh "$run_home"
fi

if [[ ! -f "$folder/Notabix.exe" ]]; then
  say "there is no $folder/Notabix.exe to start" >&2
  exit 1
fi
if [[ ! -f "$close_window" ]]; then
  say "the close helper $close_window is missing" \
    "(cmake --build --preset windows --target close-window)" >&2
  exit 1
fi
if [[ ! -f "$folder/_.udb" ]]; then
  say "$folder has no _.udb: the program will report the missing database and close itself"
fi

export NOTABIX_WINE_HOME="$run_home"
# Its logs live in its own Wine home too, whatever a caller had set.
unset NOTABIX_WINE_LOG NOTABIX_URL_LOG
# shellcheck source=wine-env.sh
source scripts/wine-env.sh

# ---------------------------------------------------------------- stopping

xvfb_started=0
wine_started=0
program=0
finished=0

# Everything of Wine runs in a session of its own: a Ctrl-C in this terminal
# reaches only this script, which then closes the program itself.
wine_detached() {
  setsid -w wine "$@" </dev/null >>"$NOTABIX_WINE_LOG" 2>&1
}

request_close() {
  wine_detached "$close_window" NotabixForm Notabix
}

stop_wine() {
  ((wine_started)) || return 0
  # The server ends Wine's helper processes (the desktop with the tray, the
  # services) a few seconds after the last program, before it exits itself.
  if ! timeout 20 wineserver -w >>"$NOTABIX_WINE_LOG" 2>&1; then
    wineserver -k >>"$NOTABIX_WINE_LOG" 2>&1 || true
    wineserver -w >>"$NOTABIX_WINE_LOG" 2>&1 || true
  fi
  wine_started=0
  say "Wine has ended"
}

stop_display() {
  ((xvfb_started)) || return 0
  xvfb_started=0
  notabix_display_end
  say "stopped the Xvfb on $DISPLAY"
}

finish() {
  ((finished)) && return
  finished=1
  stop_wine
  stop_display
}
trap finish EXIT

interrupts=0
trap 'interrupts=$((interrupts + 1))' INT TERM HUP

# ---------------------------------------------------------------- display

if [[ -n "$user_display" ]]; then
  export DISPLAY="$user_display"
  say "showing the program on DISPLAY=$DISPLAY"
else
  notabix_display_begin
  xvfb_started=1
  say "started an Xvfb on $DISPLAY (screenshot: import -display $DISPLAY -window root shot.png)"
fi

# ---------------------------------------------------------------- the program

if ! wineserver -k0 2>/dev/null; then
  wine_started=1
fi
if wine_detached "$close_window" --exists NotabixForm Notabix; then
  say "Notabix is already running in the Wine prefix $WINEPREFIX; quit it first (tray menu 退出程序)" >&2
  exit 1
fi

say "starting $folder/Notabix.exe (LC_ALL=$LC_ALL, Wine prefix $WINEPREFIX)"
cd "$folder"
wine_detached Notabix.exe &
program=$!
say "Notabix is running; this command waits until it ends."
say "Quit it from its tray icon's menu (退出程序), with Alt+F4 in its window, or with Ctrl-C here."

handled=0
close_deadline=0
close_posted=0
while kill -0 "$program" 2>/dev/null; do
  if ((interrupts > handled)); then
    handled=$interrupts
    if ((handled == 1)); then
      say "asking Notabix to close, as its tray menu's 退出程序 does"
      close_deadline=$((SECONDS + 10))
    else
      say "stopping Notabix at once"
      wineserver -k >>"$NOTABIX_WINE_LOG" 2>&1 || true
    fi
  fi
  if ((close_deadline)); then
    # Until its window exists (a Ctrl-C right at the start) the request is repeated.
    if ((!close_posted)) && request_close; then
      close_posted=1
    fi
    if ((SECONDS >= close_deadline)); then
      close_deadline=0
      say "Notabix has not closed within 10 seconds (is a message box open?); stopping it"
      wineserver -k >>"$NOTABIX_WINE_LOG" 2>&1 || true
    fi
  fi
  sleep 0.2 || true
done
status=0
wait "$program" || status=$?
say "Notabix.exe ended with exit code $status"
finish
exit "$status"
