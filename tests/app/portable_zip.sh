#!/usr/bin/env bash
# portable_zip.sh SOURCE_DIR ZIP_NAME EMULATOR NOTABIX.exe NOTABIX_DB.exe PROCESS_TEST.exe
#
# Packs the portable zip as the `dist` target does (cmake/AssembleDist.cmake),
# into a fresh folder, and checks it as a user gets it: its name carries the
# version of assets/version.h; it holds one folder Notabix with exactly the
# build's Notabix.exe, an empty note database "_.udb" and the checked-in
# 使用说明.txt (the name marked as UTF-8, so Windows shows it in Chinese).
# Then the process test starts the unpacked program (NOTABIX_PORTABLE_FOLDER).
set -euo pipefail

if (($# != 6)); then
  echo "usage: portable_zip.sh SOURCE_DIR ZIP_NAME EMULATOR NOTABIX.exe NOTABIX_DB.exe PROCESS_TEST.exe" >&2
  exit 2
fi
source_dir="$1" zip_name="$2" emulator="$3" program="$4" db_tool="$5" process_test="$6"

fail() {
  echo "portable_zip.sh: $*" >&2
  exit 1
}

version="$(sed -n 's/^#define NOTABIX_VERSION_TEXT "\(.*\)"$/\1/p' "$source_dir/assets/version.h")"
[[ "$zip_name" == "Notabix-$version-win64.zip" ]] || fail "the zip is named $zip_name, not Notabix-$version-win64.zip"

work="$(mktemp -d "${TMPDIR:-/tmp}/notabix-zip.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake -DDEST="$work/dist/Notabix" -DPROGRAM="$program" -DDB_TOOL="$db_tool" -DEMULATOR="$emulator" \
  -DZIP="$work/dist/$zip_name" -DGUIDE="$source_dir/assets/使用说明.txt" -DSTAGE="$work/stage" \
  -P "$source_dir/cmake/AssembleDist.cmake" >/dev/null

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/dist/$zip_name")
python3 - "$work/dist/$zip_name" <<'PY' || fail "the zip's entries are not as they should be"
import sys, zipfile
names = {}
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    names[info.filename] = info
files = sorted(n for n in names if not n.endswith("/"))
expected = ["Notabix/Notabix.exe", "Notabix/_.udb", "Notabix/使用说明.txt"]
if files != expected:
    sys.exit(f"entries {files}, expected {expected}")
if not names["Notabix/使用说明.txt"].flag_bits & 0x800:
    sys.exit("the guide's name is not marked as UTF-8")
PY
folder="$work/unpacked/Notabix"
cmp -s "$folder/Notabix.exe" "$program" || fail "Notabix.exe is not the build's"
cmp -s "$folder/使用说明.txt" "$source_dir/assets/使用说明.txt" || fail "使用说明.txt is not the checked-in guide"
[[ -s "$folder/_.udb" ]] || fail "no database in the zip"

NOTABIX_PORTABLE_FOLDER="$folder" "$emulator" "$process_test" --gtest_filter='*PortableZip*'
