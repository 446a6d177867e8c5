#!/usr/bin/env bash
# at_dpi.sh DPI EMULATOR PROGRAM.exe [ARGS...]
#
# Runs a Windows test program with the Wine prefix's system DPI set to DPI
# (HKCU\Control Panel\Desktop, LogPixels, which a program reads when it
# starts), so that every other test still runs at 96 DPI: the program puts
# the value back as it was (NOTABIX_TEST_DPI_BEFORE) as soon as it has read
# it, and this script does so again at its end, whatever happened. CTest
# runs these programs alone (RUN_SERIAL): no other program starts while the
# prefix is at DPI. The program finds the DPI it must see in NOTABIX_TEST_DPI.
set -uo pipefail

if (($# < 3)); then
  echo "usage: at_dpi.sh DPI EMULATOR PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
dpi="$1" emulator="$2"
shift 2

# shellcheck source=../../scripts/wine-env.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../../scripts/wine-env.sh"
key='HKCU\Control Panel\Desktop'

# The value before, to put back: a DWORD, or none at all.
before="$(wine reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' |
  awk '$1 == "LogPixels" { print $3 }')"
restore() {
  if [[ -n "$before" ]]; then
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1
  else
    wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT
trap 'exit 130' INT TERM HUP

if ! wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1; then
  echo "at_dpi.sh: cannot set LogPixels to $dpi" >&2
  exit 1
fi
NOTABIX_TEST_DPI="$dpi" NOTABIX_TEST_DPI_BEFORE="$before" "$emulator" "$@"
