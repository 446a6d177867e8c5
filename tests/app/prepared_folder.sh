#!/usr/bin/env bash
# prepared_folder.sh SITUATION EMULATOR PROGRAM.exe [ARGS...]
#
# Runs a Windows test program from a copy of it in a fresh folder prepared on
# the Unix side, in a situation the program cannot make from inside Wine. The
# folder holds an empty "_.udb"; the program reads the situation's name from
# NOTABIX_PREPARED_FOLDER.
#
#   read-only   the folder takes no new files: it is made immutable
#               (chattr +i), which binds root too, and Wine's server, which
#               opens the files, runs as root. Where the file system has no
#               such flag the run is skipped with exit code 77.
#   full-disk   "class.dat.new" is a link to /dev/full: every write into it
#               fails as on a full disk.
#   small-disk  the folder is a file system of its own (tmpfs) with room for
#               the program and about a megabyte more, which the program can
#               fill to meet a full disk on any file. Needs the right to
#               mount (root); elsewhere the run is skipped with exit code 77.
set -euo pipefail

if (($# < 3)); then
  echo "usage: prepared_folder.sh read-only|full-disk|small-disk EMULATOR PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
situation="$1" emulator="$2" program="$3"
shift 3

folder="$(mktemp -d "${TMPDIR:-/tmp}/notabix-prepared.XXXXXX")"
cleanup() {
  chattr -i "$folder" 2>/dev/null || true
  if mountpoint -q "$folder"; then umount "$folder" || true; fi
  rm -rf "$folder"
}
trap cleanup EXIT
if [[ "$situation" == small-disk ]]; then
  room=$(($(stat -c %s "$program") + 1024 * 1024))
  if ! mount -t tmpfs -o "size=$room" notabix-small-disk "$folder" 2>/dev/null; then
    echo "prepared_folder.sh: cannot mount a small file system on $folder here; skipped" >&2
    exit 77
  fi
fi
cp "$program" "$folder/"
: >"$folder/_.udb"
run=("$emulator" "$folder/$(basename "$program")" "$@")

case "$situation" in
  read-only)
    if ! chattr +i "$folder" 2>/dev/null; then
      echo "prepared_folder.sh: cannot make $folder immutable here; skipped" >&2
      exit 77
    fi
    ;;
  full-disk)
    ln -s /dev/full "$folder/class.dat.new"
    ;;
  small-disk) ;;
  *)
    echo "prepared_folder.sh: unknown situation $situation" >&2
    exit 2
    ;;
esac

NOTABIX_PREPARED_FOLDER="$situation" "${run[@]}"
