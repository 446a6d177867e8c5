#!/usr/bin/env node
// The benchmark's mdb-reader side: the same three listings as notabix_bench,
// through mdb-reader. Prints "rows=N" for the listing asked for. The notes
// table and its columns are named by the caller (notabix_bench, from
// store/notes_schema.h), so they are spelled in one place.
// usage: node mdb-reader-list.mjs FILE PASSWORD TABLE NUMBER CATEGORY TITLE REMARK
//                                 all|remark KEYWORD|category KEYWORD
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [file, password, table, number, category, title, remark, mode, keyword] = process.argv.slice(2);
if (mode === undefined) {
  console.error("usage: node mdb-reader-list.mjs FILE PASSWORD TABLE NUMBER CATEGORY TITLE REMARK all|remark KEYWORD|category KEYWORD");
  process.exit(1);
}
// mdb-reader is installed (pinned) in tests/external; its folder comes from
// the environment so the script runs from anywhere.
const dir = process.env.NOTABIX_MDB_READER_DIR;
const MDBReader = (await import(pathToFileURL(`${dir}/node_modules/mdb-reader/lib/node/index.js`))).default;
const reader = new MDBReader(readFileSync(file), { password });
const rows = reader.getTable(table).getData({ columns: [number, category, title, remark] });
const lower = (s) => (s ?? "").toLowerCase();
const containing = (column) => rows.filter((r) => r[column] !== null && lower(r[column]).includes(lower(keyword)));
const result = mode === "remark" ? containing(remark) : mode === "category" ? containing(category) : rows;
console.log(`rows=${result.length}`);
