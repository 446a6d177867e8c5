#!/bin/sh
# CTest entry for the comparison with the independent readers:
#   tests/external/run.sh NOTABIX_DB SAMPLES_DIR
# Installs the pinned mdb-reader from package-lock.json (npm ci) when it is
# not there yet, then compares every sample and the benchmark file, and a
# compacted copy of each.
# Exits 77 (skipped) when node, npm or mdb-export is missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm mdb-export python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool not found" >&2; exit 77; }
done
if [ ! -f "$here/node_modules/mdb-reader/package.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund >&2)
fi
exec python3 "$here/compare_readers.py" --notabix-db "$1" --samples "$2" --bench --compacted
