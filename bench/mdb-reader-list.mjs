#!/usr/bin/env node
// The benchmark's mdb-reader side: the same three listings as notabix_bench,
// through mdb-reader. Prints "rows=N" for the listing asked for.
// usage: node mdb-reader-list.mjs FILE PASSWORD all|remark KEYWORD|category KEYWORD
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

// mdb-reader is installed (pinned) in tests/external; its folder comes from
// the environment so the script runs from anywhere.
const dir = process.env.NOTABIX_MDB_READER_DIR;
const MDBReader = (await import(pathToFileURL(`${dir}/node_modules/mdb-reader/lib/node/index.js`))).default;
const [file, password, mode, keyword] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file), { password });
const rows = reader.getTable("data").getData({ columns: ["编号", "分类", "标题", "备注"] });
const lower = (s) => (s ?? "").toLowerCase();
let result = rows;
if (mode === "remark") result = rows.filter((r) => r["备注"] !== null && lower(r["备注"]).includes(lower(keyword)));
if (mode === "category") result = rows.filter((r) => r["分类"] !== null && lower(r["分类"]).includes(lower(keyword)));
console.log(`rows=${result.length}`);
