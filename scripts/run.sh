#!/usr/bin/env bash
# The project's build-and-start command (Debian 12, as root):
#
#   bash scripts/run.sh
#
# Installs what is missing (scripts/setup.sh), builds the Windows program,
# assembles the ready-to-copy folder dist/Notabix/ (Notabix.exe and, once the
# database tool can make one, an empty note database "_.udb") and starts the
# program from there under Wine in Simplified Chinese. Without a display
# ($DISPLAY unset) it starts an Xvfb on :97 for the program; a screenshot is
# then `import -display :97 -window root shot.png`. The command returns when
# the program ends (its tray menu's exit item, or Ctrl-C here).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target dist

DIST="$ROOT/dist/Notabix"
if [[ ! -f "$DIST/Notabix.exe" ]]; then
  echo "run.sh: $DIST/Notabix.exe was not assembled" >&2
  exit 1
fi
if [[ ! -f "$DIST/_.udb" ]]; then
  echo "run.sh: $DIST has no _.udb yet: the program will report the missing database"
fi

own_display=0
if [[ -z "${DISPLAY:-}" ]]; then
  own_display=1
fi
# shellcheck source=wine-env.sh
source scripts/wine-env.sh
if ((own_display)); then
  notabix_display_begin
  trap notabix_display_end EXIT
  echo "run.sh: started Xvfb on $DISPLAY"
fi

echo "run.sh: starting $DIST/Notabix.exe (LC_ALL=$LC_ALL, DISPLAY=$DISPLAY)"
cd "$DIST"
status=0
notabix_unlocked wine Notabix.exe </dev/null || status=$?
echo "run.sh: Notabix.exe ended with exit code $status"
exit "$status"
