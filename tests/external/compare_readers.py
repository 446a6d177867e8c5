#!/usr/bin/env python3
"""Compares `notabix-db dump` with two independent Jet readers, file by file:

- mdb-reader 3.2.0 (node, through dump-mdb-reader.mjs): the whole dump must be
  equal: header facts, tables, columns, row counts and every row in order;
- mdb-export (Debian mdbtools): every row of every user table, for the column
  types mdbtools prints exactly (text, memo, byte, integer, long).

Where the sample README documents that a reader is wrong, the documented
difference is asserted instead of skipped:

- both readers read a slot flagged 0x8000 only (an overflow target) in place
  and skip the 0x4000 pointer slot, so a table with overflow rows lists those
  rows after the others, in the order of the target pages: the same rows,
  with exactly the moved ones at the end;
- mdb-export prints an empty text exactly like NULL.

With --compacted, each file is also copied, compacted with `notabix-db
compact`, and the copy must dump exactly as the original and agree with both
readers in the same way. A notes file (table `data`) is also copied and
edited: its own notes imported again until it has grown past 512 pages (its
global usage map grows with it), one note updated and one deleted; the
readers must read the edited copy as we do.

usage: compare_readers.py --notabix-db PATH [--samples DIR] [--bench] [--compacted] [FILE...]
Exit 0 when every file agrees, 1 with one line per difference otherwise.
"""
import argparse
import csv
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NOTES_PASSWORD = "kvr.5190.qtz"
NULL_MARK = "\x01NULL\x01"
EXACT_IN_MDBTOOLS = {"text", "memo", "byte", "integer", "long"}

problems = []
documented = []  # documented differences that were asserted


def problem(file, message):
    problems.append(f"{os.path.basename(file)}: {message}")


def run(cmd):
    result = subprocess.run(cmd, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8")


def password_for(file):
    """The password the file carries, from its expected JSON when there is one."""
    expected = file + ".expected.json"
    if os.path.exists(expected):
        with open(expected, encoding="utf-8") as f:
            return json.load(f).get("password")
    return NOTES_PASSWORD if "notes" in os.path.basename(file) else None


def ours(notabix_db, file, password):
    # The password itself is compared with mdb-reader's, so it is asked for.
    cmd = [notabix_db, "dump", file, "--show-password"] + (["--password", password] if password else [])
    return json.loads(run(cmd))


def mdb_reader(file, password):
    cmd = ["node", os.path.join(HERE, "dump-mdb-reader.mjs"), file] + ([password] if password else [])
    return json.loads(run(cmd))


def moved_rows(our_rows, their_rows):
    """The documented overflow-order difference: `their_rows` is `our_rows`
    with one or more rows taken out and appended at the end, the others
    keeping their order."""
    if sorted(map(json.dumps, our_rows)) != sorted(map(json.dumps, their_rows)):
        return False
    for cut in range(len(their_rows)):
        rest = list(our_rows)
        for row in their_rows[cut:]:
            rest.remove(row)
        if rest == their_rows[:cut]:
            return True
    return False


def overflow_slots(file):
    """True when some data page of the file has a slot flagged 0x4000 without
    0x8000 (a live overflow pointer): the case the README documents."""
    with open(file, "rb") as f:
        data = f.read()
    for p in range(len(data) // 4096):
        page = data[p * 4096:(p + 1) * 4096]
        if page[0] != 1 or page[4:8] == b"LVAL":
            continue
        count = int.from_bytes(page[12:14], "little")
        for s in range(min(count, 2040)):
            raw = int.from_bytes(page[14 + 2 * s:16 + 2 * s], "little")
            if raw & 0xC000 == 0x4000:
                return True
    return False


def compare_with_mdb_reader(file, mine, theirs):
    for key in ("jetVersionByte", "password", "creationDate"):
        if mine.get(key) != theirs.get(key):
            problem(file, f"mdb-reader: {key} {theirs.get(key)!r}, ours {mine.get(key)!r}")
    my_tables = {t["name"]: t for t in mine["tables"]}
    their_tables = {t["name"]: t for t in theirs["tables"]}
    if list(my_tables) != list(their_tables):
        problem(file, f"mdb-reader: tables {list(their_tables)}, ours {list(my_tables)}")
    has_overflow = overflow_slots(file)
    for name, t in their_tables.items():
        m = my_tables.get(name)
        if m is None:
            continue
        for key in ("rowCount", "columns"):
            if m[key] != t[key]:
                problem(file, f"mdb-reader: table {name}: {key} differs")
        if m["rows"] == t["rows"]:
            continue
        if has_overflow and moved_rows(m["rows"], t["rows"]):
            documented.append(f"{os.path.basename(file)} {name}: mdb-reader lists moved rows last")
            continue
        problem(file, f"mdb-reader: table {name}: rows differ "
                      f"({len(t['rows'])} theirs, {len(m['rows'])} ours)")


def mdb_export_rows(file, table):
    text = run(["mdb-export", "-b", "hex", "-0", NULL_MARK, file, table])
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return rows[0], rows[1:]


def compare_with_mdb_export(file, mine):
    has_overflow = overflow_slots(file)
    for table in mine["tables"]:
        columns = [c for c in table["columns"] if c["type"] in EXACT_IN_MDBTOOLS]
        header, rows = mdb_export_rows(file, table["name"])
        if header != [c["name"] for c in table["columns"]]:
            problem(file, f"mdb-export: table {table['name']}: header {header}")
            continue
        positions = [header.index(c["name"]) for c in columns]

        def expected(row):
            out = []
            for c in columns:
                v = row[c["name"]]
                # Documented: mdbtools prints an empty text like NULL.
                out.append(NULL_MARK if v is None or v == "" else str(v))
            return out

        mine_rows = [expected(r) for r in table["rows"]]
        their_rows = [[r[p] for p in positions] for r in rows]
        if mine_rows == their_rows:
            continue
        if has_overflow and moved_rows(mine_rows, their_rows):
            documented.append(f"{os.path.basename(file)} {table['name']}: mdb-export lists moved rows last")
            continue
        diffs = [i for i, (a, b) in enumerate(zip(mine_rows, their_rows)) if a != b]
        problem(file, f"mdb-export: table {table['name']}: {len(their_rows)} rows theirs, "
                      f"{len(mine_rows)} ours; first differing row {diffs[:1]}")


def edited_copy(notabix_db, file, password, scratch):
    """A copy of the notes file `file`, grown past 512 pages by importing its
    own notes again, with note 1 updated and note 2 deleted."""
    copy = os.path.join(scratch, "edited-" + os.path.basename(file))
    shutil.copyfile(file, copy)
    os.chmod(copy, stat.S_IRUSR | stat.S_IWUSR)
    pw = ["--password", password] if password else []
    csv_path = os.path.join(scratch, "notes.csv")
    with open(csv_path, "w", encoding="utf-8", newline="") as f:
        f.write(run([notabix_db, "export", copy] + pw))
    while os.path.getsize(copy) <= 512 * 4096:
        run([notabix_db, "import", copy, "--from", csv_path] + pw)
    run([notabix_db, "update", copy, "--id", "1", "--remark", "edited " * 500] + pw)
    run([notabix_db, "delete", copy, "--id", "2"] + pw)
    return copy


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notabix-db", required=True)
    parser.add_argument("--samples", default=os.path.join(HERE, "..", "..", "..", "shared", "jet-samples"))
    parser.add_argument("--bench", action="store_true", help="also the 100,000-row benchmark file")
    parser.add_argument("--compacted", action="store_true", help="also a compacted copy of each file")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or sorted(
        os.path.join(args.samples, f) for f in os.listdir(args.samples) if f.endswith(".mdb"))
    bench = os.path.join(args.samples, "bench", "notes-100k.mdb")
    if args.bench and os.path.exists(bench):
        files.append(bench)
    scratch = tempfile.mkdtemp(prefix="notabix-compare-")
    compared = 0
    for file in files:
        password = password_for(file)
        try:
            mine = ours(args.notabix_db, file, password)
            compare_with_mdb_reader(file, mine, mdb_reader(file, password))
            compare_with_mdb_export(file, mine)
            compared += 1
            if args.compacted:
                copy = os.path.join(scratch, "compacted-" + os.path.basename(file))
                shutil.copyfile(file, copy)
                os.chmod(copy, stat.S_IRUSR | stat.S_IWUSR)
                run([args.notabix_db, "compact", copy] + (["--password", password] if password else []))
                compacted = ours(args.notabix_db, copy, password)
                if compacted != mine:
                    problem(copy, "the compacted copy does not dump as the original")
                compare_with_mdb_reader(copy, compacted, mdb_reader(copy, password))
                compare_with_mdb_export(copy, compacted)
                compared += 1
                if any(t["name"] == "data" for t in mine["tables"]):
                    edited = edited_copy(args.notabix_db, file, password, scratch)
                    mine_edited = ours(args.notabix_db, edited, password)
                    compare_with_mdb_reader(edited, mine_edited, mdb_reader(edited, password))
                    compare_with_mdb_export(edited, mine_edited)
                    compared += 1
        except (RuntimeError, json.JSONDecodeError) as e:
            problem(file, str(e))
        print(f"compared {os.path.basename(file)}", file=sys.stderr)
    shutil.rmtree(scratch, ignore_errors=True)
    for line in problems:
        print(line)
    for line in documented:
        print(f"documented difference, as expected: {line}")
    if not problems:
        print(f"ok: {compared} files agree with mdb-reader and mdb-export")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
