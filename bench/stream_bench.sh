#!/usr/bin/env bash
# notabix-db import and export of a generated notes file, whole processes,
# beside their anchors: a flushed write of the CSV's bytes (import) and `cat`
# of the database file (export). Each command runs once under
# /usr/bin/time -v, which gives its wall time and peak memory (maximum
# resident set size); the export's output is compared with the CSV imported
# (generated in the export's own format, so the two must be byte for byte
# the same).
#
# usage: bench/stream_bench.sh [--notes N] [--dir DIR] [--tool PATH]
#   --notes  how many notes (default 100000); 3 % of them have long remarks
#   --dir    where the CSV, the database and the copies go (default
#            build/stream-bench; it needs about 2.5 times the CSV's size)
#   --tool   the notabix-db to measure (default build/native/tools/notabix-db/notabix-db)
#
# For medians of interleaved runs, hyperfine over the same files, e.g.
#   hyperfine -w 1 -r 7 "TOOL export DB > /dev/null" "cat DB > /dev/null"
#   hyperfine -r 5 -p "rm -f DB DB-journal && TOOL create DB" "TOOL import DB --from CSV" \
#             -p "rm -f COPY" "dd if=CSV of=COPY bs=1M conv=fsync status=none"
set -euo pipefail

notes=100000
dir=build/stream-bench
tool=build/native/tools/notabix-db/notabix-db
while [ $# -gt 0 ]; do
  case "$1" in
    --notes) notes="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "no notabix-db at $tool (cmake --build --preset native --target notabix-db)" >&2; exit 2; }
mkdir -p "$dir"
csv="$dir/notes-$notes.csv"
db="$dir/notes-$notes.udb"
copy="$dir/notes-$notes.copy"
exported="$dir/notes-$notes.exported.csv"

# Notes in the exact form export writes: CR LF line ends, a field quoted
# only when it holds a comma, a quote, CR or LF or begins or ends with a
# space, quotes doubled. Categories and titles vary; some remarks span
# lines; every 33rd note (3 %) has a remark of about 3,000 characters.
generate() {
  awk -v notes="$notes" 'BEGIN {
    split("网站帐号,银行,邮箱,论坛,游戏,工作,购物,其他", categories, ",")
    long = ""
    for (i = 0; i < 150; i++) long = long "这是一段很长的备注 line " i ", 含有 \"引号\" 和逗号。"
    printf "分类,标题,备注\r\n"
    for (n = 1; n <= notes; n++) {
      category = categories[1 + n % 8]
      title = (n % 10 == 0) ? "帐号 " n ", 第二个" : "帐号" n
      if (n % 33 == 0) remark = long n
      else if (n % 7 == 0) remark = "用户名: user" n "\r\n密码: p" (n * 7919 % 100000) "\r\n"
      else remark = "user" n " / pass" (n * 7919 % 100000)
      printf "%s,%s,%s\r\n", quoted(category), quoted(title), quoted(remark)
    }
  }
  function quoted(s) {
    if (s !~ /[,"\r\n]/ && s !~ /^ / && s !~ / $/) return s
    gsub(/"/, "\"\"", s)
    return "\"" s "\""
  }' > "$csv.part"
  mv "$csv.part" "$csv"
}

# Runs a command under /usr/bin/time -v; prints its wall time and peak memory.
measure() {
  local name="$1"
  shift
  local report="$dir/time.txt"
  /usr/bin/time -v -o "$report" "$@"
  local wall peak
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")
  printf '%-34s wall %-10s peak %8.1f MiB\n' "$name" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
}

[ -s "$csv" ] || generate
echo "notes: $notes; CSV $(stat -c %s "$csv") bytes"

rm -f "$db" "$db-journal" "$copy"
"$tool" create "$db" > /dev/null
measure "import" "$tool" import "$db" --from "$csv"
measure "anchor: flushed write of the CSV" dd if="$csv" of="$copy" bs=1M conv=fsync status=none
rm -f "$copy"
echo "database: $(stat -c %s "$db") bytes"

# exec: the process measured is the command itself, not a shell around it.
measure "export" sh -c 'exec "$0" export "$1" > "$2"' "$tool" "$db" "$exported"
measure "anchor: cat of the database" sh -c 'exec cat "$0" > /dev/null' "$db"
if cmp -s "$csv" "$exported"; then
  echo "the export is the imported CSV, byte for byte"
else
  echo "the export differs from the imported CSV" >&2
  exit 1
fi
rm -f "$exported"
