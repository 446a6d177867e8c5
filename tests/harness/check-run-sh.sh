#!/usr/bin/env bash
# check-run-sh.sh ROOT NOTABIX_EXE NOTABIX_DB_EXE CLOSE_WINDOW_EXE WORK_DIR
#
# scripts/run.sh as a user at a terminal meets it: started without a display,
# interrupted with Ctrl-C (SIGINT to its whole process group) once the window
# is up. It must ask the program to close as its exit item does, end within a
# few seconds with the program's own exit code 0, and leave nothing of its
# own running: no Notabix.exe, no Wine process of its prefix, no Xvfb.
#
# run.sh starts an X server of its own, and runs here in a Wine prefix of its
# own under WORK_DIR (made on the first run, kept for later ones), so it
# touches neither the tests' display and prefix nor the user's
# build/run-wine-home.
set -uo pipefail

if (($# != 5)); then
  echo "usage: check-run-sh.sh ROOT NOTABIX_EXE NOTABIX_DB_EXE CLOSE_WINDOW_EXE WORK_DIR" >&2
  exit 2
fi
root="$1" program="$2" db_tool="$3" close_window="$4" work="$5"
folder="$work/program"
run_home="$work/run-wine-home"
log="$work/run.log"
run=0

fail() {
  echo "FAIL: $*"
  [[ -f "$log" ]] && sed 's/^/  | /' "$log"
  exit 1
}

# Whatever happens to this check (a failure, CTest's timeout), run.sh and
# whatever it left in its prefix are ended.
cleanup() {
  if ((run)) && kill -0 "$run" 2>/dev/null; then
    kill -KILL -- "-$run" 2>/dev/null
  fi
  if [[ -d "$run_home/.wine" ]]; then
    WINEPREFIX="$run_home/.wine" wineserver -k >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
trap 'exit 124' TERM INT HUP

mkdir -p "$folder"
cp "$program" "$folder/Notabix.exe" || fail "cannot copy $program"
if [[ ! -f "$folder/_.udb" ]]; then
  "$root/scripts/wine-run" "$db_tool" create "Z:$folder/_.udb" >/dev/null || fail "cannot make the note database"
fi

# Job control gives run.sh a process group of its own, as a terminal does, and
# leaves its SIGINT at the default (a background job would ignore it).
set -m
env -u DISPLAY NOTABIX_RUN_WINE_HOME="$run_home" \
  NOTABIX_CLOSE_WINDOW="$close_window" bash "$root/scripts/run.sh" --no-build "$folder" >"$log" 2>&1 </dev/null &
run=$!
set +m

# The first run makes the prefix, which takes a while. run.sh names the
# display of the Xvfb it started.
SECONDS=0
display=""
until [[ -n "$display" ]]; do
  display="$(sed -n 's/^run.sh: started an Xvfb on :\([0-9]\+\) .*/\1/p' "$log" | head -n1)"
  kill -0 "$run" 2>/dev/null || fail "run.sh ended before it started its Xvfb"
  ((SECONDS < 200)) || fail "run.sh did not say within 200 seconds that it started an Xvfb"
  sleep 0.2
done
until xwininfo -display ":$display" -root -tree 2>/dev/null | grep -q '"Notabix"'; do
  kill -0 "$run" 2>/dev/null || fail "run.sh ended before the program's window appeared"
  ((SECONDS < 200)) || fail "no program window within 200 seconds"
  sleep 0.2
done

kill -INT -- "-$run"
SECONDS=0
while kill -0 "$run" 2>/dev/null && ((SECONDS < 15)); do
  sleep 0.1
done
kill -0 "$run" 2>/dev/null && fail "run.sh still runs 15 seconds after Ctrl-C"
wait "$run"
status=$?
run=0

((status == 0)) || fail "run.sh ended with $status"
grep -q "asking Notabix to close" "$log" || fail "run.sh did not ask the program to close"
grep -q "Notabix.exe ended with exit code 0" "$log" || fail "the program did not end by itself with code 0"
grep -q "stopping" "$log" && fail "the program had to be stopped instead of closing"
grep -qi "X connection\|X Error\|broken" "$log" && fail "run.sh's output speaks of X errors"
grep -q "stopped the Xvfb on :$display" "$log" || fail "run.sh did not stop its Xvfb"

left=""
for environ in /proc/[0-9]*/environ; do
  if grep -qsz "^WINEPREFIX=$run_home/.wine$" "$environ"; then
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    left+=" $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)($pid)"
  fi
done
[[ -z "$left" ]] || fail "still running in its prefix:$left"
[[ ! -e "/tmp/.X$display-lock" ]] || fail "the Xvfb on :$display still runs"

echo "run.sh closed the program on Ctrl-C and stopped Wine and its Xvfb"
