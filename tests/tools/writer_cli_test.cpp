// notabix-db's write commands run as programs: create, import, export,
// update, delete, compact. Results are compared with what mdb-export (and
// mdb-reader, when NOTABIX_MDB_READER_DIR names a folder with it installed)
// read from the same files; every failure must leave the file unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "engine/database.h"
#include "store/note_store.h"
#include "store/notes_csv.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

namespace fs = std::filesystem;
using cli_test::Outcome;
using cli_test::quote;
using cli_test::slurp;
using cli_test::spit;

// Records as (category, title, remark); NULL and empty text both read as "".
using Records = std::vector<store::CsvRecord>;

class WriteCommands : public cli_test::ProgramTest {
 protected:
  fs::path db = dir / "_.udb";
  Records exported(const std::string& password = "kvr.5190.qtz") {
    Outcome r = run({"export", db.string(), "--password", password});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Records rows = store::parseCsv(r.out);
    EXPECT_FALSE(rows.empty());
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
  }
  void expectSound() {
    Outcome r = run({"check", db.string(), "--password", "kvr.5190.qtz"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  // Table data as mdb-export reads it: (编号, record) pairs.
  std::map<long, store::CsvRecord> mdbExport() {
    Outcome r = shell("mdb-export " + quote(db.string()) + " data");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<long, store::CsvRecord> rows;
    Records all = store::parseCsv(r.out);
    for (size_t i = 1; i < all.size(); ++i) {
      EXPECT_EQ(all[i].size(), 4u);
      rows[std::stol(all[i][0])] = {all[i][1], all[i][2], all[i][3]};
    }
    return rows;
  }
  void expectOutsideReadersAgree(const Records& expected) {
    std::map<long, store::CsvRecord> viaMdbTools = mdbExport();
    Records ordered;
    for (auto& [id, rec] : viaMdbTools) ordered.push_back(rec);
    EXPECT_EQ(ordered, expected) << "mdb-export reads other notes";
    const char* readerDir = std::getenv("NOTABIX_MDB_READER_DIR");
    if (!readerDir) return;
    fs::path script = fs::path(readerDir) / "notabix-dump.mjs";
    fs::copy_file(fs::path(NOTABIX_SAMPLES_DIR) / "tools" / "dump-mdb-reader.mjs", script,
                  fs::copy_options::overwrite_existing);
    Outcome r = shell("node " + quote(script.string()) + " " + quote(db.string()) + " kvr.5190.qtz");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    std::map<long, store::CsvRecord> viaMdbReader;
    for (const auto& row : j["tables"][0]["rows"]) {
      auto text = [&](const char* col) { return row[col].is_null() ? std::string() : row[col].get<std::string>(); };
      viaMdbReader[row[notes::kNumber].get<long>()] = {text(notes::kCategory), text(notes::kTitle), text(notes::kRemark)};
    }
    EXPECT_EQ(viaMdbReader, viaMdbTools) << "mdb-reader and mdb-export disagree";
  }
};

const std::string kCsv =
    "\xEF\xBB\xBF"
    "分类,标题,备注\r\n"
    "网站,\"Forum, \"\"quoted\"\"\",\"line 1\r\nline 2\"\r\n"
    "银行,卡号,\r\n"
    "游戏,,only remark\n"
    "邮箱,a,\"" + std::string(3000, 'x') + "\"\r\n"
    "QQ,长备注,\"" + [] {
      std::string s;
      for (int i = 0; i < 4000; ++i) s += "备注";
      return s;
    }() + "\"\r\n";

TEST_F(WriteCommands, CreateImportExportRoundTripReadAlikeEverywhere) {
  Outcome r = run({"create", db.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectSound();
  spit(dir / "in.csv", kCsv);
  r = run({"import", db.string(), "--from", (dir / "in.csv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Records expected = store::parseCsv(kCsv);
  expected.erase(expected.begin());
  EXPECT_EQ(exported(), expected);
  expectSound();
  expectOutsideReadersAgree(expected);
  // Standard input works too; the new records follow with the next numbers.
  r = shell(cli_test::programCommand({"import", db.string()}) + " < " + quote((dir / "in.csv").string()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(mdbExport().rbegin()->first, 10);
}

TEST_F(WriteCommands, UpdateDeleteAndCompactKeepEveryoneInAgreement) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  spit(dir / "in.csv", kCsv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "in.csv").string()}).exitCode, 0);
  Records expected = exported();

  Outcome r = run({"update", db.string(), "--id", "2", "--title", "新标题", "--remark", std::string(9000, 'y')});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expected[1][1] = "新标题";
  expected[1][2] = std::string(9000, 'y');
  r = run({"update", db.string(), "--id", "2", "--remark", "short again", "--category", "网站"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expected[1][0] = "网站";
  expected[1][2] = "short again";
  r = run({"delete", db.string(), "--id", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expected.erase(expected.begin());
  EXPECT_EQ(exported(), expected);
  expectSound();
  expectOutsideReadersAgree(expected);

  uintmax_t before = fs::file_size(db);
  r = run({"compact", db.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LE(fs::file_size(db), before);
  EXPECT_EQ(exported(), expected);
  expectSound();
  expectOutsideReadersAgree(expected);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".compacting"), std::string::npos) << entry.path();
}

// The copies the destructive commands keep beside the file, as `backups`
// lists them and `restore` puts them back: each restore gives a sound file
// with exactly that copy's notes, and keeps the file as it was first.
TEST_F(WriteCommands, DestructiveCommandsKeepCopiesThatBackupsListsAndRestorePutsBack) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  Outcome r = run({"backups", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "no copies of " + db.string() + "\n");
  spit(dir / "in.csv", kCsv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "in.csv").string()}).exitCode, 0);
  const Records all = exported();
  ASSERT_EQ(run({"delete", db.string(), "--id", "1"}).exitCode, 0) << "the day's first write keeps a copy";
  const Records lessOne = exported();
  ASSERT_EQ(run({"delete", db.string(), "--id", "2"}).exitCode, 0) << "the day's later writes keep none";
  const Records lessTwo = exported();
  ASSERT_EQ(run({"compact", db.string()}).exitCode, 0);
  ASSERT_EQ(run({"delete", db.string(), "--all"}).exitCode, 0);
  ASSERT_TRUE(exported().empty());

  r = run({"backups", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::pair<std::string, const Records*>> copies = {
      {".bak1", &lessTwo}, {".bak2", &lessTwo}, {".bak3", &all}};
  std::istringstream lines(r.out);
  for (const auto& [suffix, notes] : copies) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << r.out;
    EXPECT_EQ(line.rfind(db.string() + suffix + "  ", 0), 0u) << line;
    EXPECT_NE(line.find("  " + std::to_string(notes->size()) + " notes, check ok, " +
                        std::to_string(fs::file_size(db.string() + suffix)) + " bytes"),
              std::string::npos)
        << line;
  }
  EXPECT_FALSE(fs::exists(db.string() + ".bak4"));

  // Each restore keeps one more copy: the ones to put back are taken aside first.
  for (const auto& [suffix, notes] : copies) fs::copy_file(db.string() + suffix, dir / ("kept" + suffix));
  for (const auto& [suffix, notes] : {copies[2], copies[0]}) {
    SCOPED_TRACE(suffix);
    const std::string copy = (dir / ("kept" + suffix)).string();
    const Records before = exported();
    r = run({"restore", db.string(), "--from", copy});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(exported(), *notes);
    expectSound();
    EXPECT_EQ(store::NoteStore::open(db.string() + ".bak1", "kvr.5190.qtz").listAll().size(), before.size())
        << "the file as it was is the newest copy";
  }
  // What is no sound copy is refused and changes nothing.
  spit(dir / "not-a-copy", "not a database");
  const std::string was = slurp(db);
  r = run({"restore", db.string(), "--from", (dir / "not-a-copy").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("fails the check"), std::string::npos) << r.err;
  EXPECT_TRUE(slurp(db) == was);
  EXPECT_EQ(run({"restore", db.string()}).exitCode, 1) << "--from is needed";
}

// A remark of 200 MB is refused as soon as it passes the limit, naming its
// line and the limit, without the file being changed. The CSV is written a
// block at a time: neither the test nor the import holds it whole (the time
// and memory the import takes are measured outside the tests).
TEST_F(WriteCommands, AHugeRemarkIsRefusedNamingItsLineAndTheLimit) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  const fs::path csv = dir / "huge-remark.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "分类,标题,备注\r\na,b,c\r\nd,e,\"";
    const std::string block(1 << 20, 'r');
    for (int i = 0; i < 200; ++i) out << block;
    out << "\"\r\n";
    ASSERT_TRUE(out.good());
  }
  const std::string before = slurp(db);
  Outcome r = run({"import", db.string(), "--from", csv.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("line 3: 备注 holds at most " + std::to_string(notes::kRemarkCharacters)), std::string::npos)
      << r.err;
  EXPECT_TRUE(slurp(db) == before);
}

// An import with more new pages than it holds in memory writes them to the
// file before its commit (jet::kSpillPages); a faulty record after that, at
// the end of the file, still leaves the database as it was, byte for byte,
// and sound, with no journal that could undo anything. (About 19 MB of CSV,
// the least that passes the limit: some seconds under the sanitizers.)
TEST_F(WriteCommands, AFaultyRecordAfterTheImportSpilledChangesNothing) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  spit(dir / "in.csv", kCsv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "in.csv").string()}).exitCode, 0);
  // Each remark fills about one long-value page of 4 KiB.
  constexpr size_t kNotes = jet::kSpillPages + 600;
  const fs::path csv = dir / "spilling.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "分类,标题,备注\r\n";
    const std::string remark(4000, 'r');
    for (size_t i = 0; i < kNotes; ++i) out << "类,title " << i << "," << remark << "\r\n";
    out << "类,two fields\r\n";
    ASSERT_TRUE(out.good());
  }
  const std::string before = slurp(db);
  Outcome r = run({"import", db.string(), "--from", csv.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("line " + std::to_string(kNotes + 2) + " has 2 fields"), std::string::npos) << r.err;
  EXPECT_TRUE(slurp(db) == before) << "the failed import changed the file";
  const fs::path journal = db.string() + "-journal";
  if (fs::exists(journal))  // a finished one: its header zeroed
    EXPECT_EQ(slurp(journal).substr(0, 512).find_first_not_of('\0'), std::string::npos);
  expectSound();
}

// The engine deletes only files it made and can tell are its own: a user's
// file or folder at the name an earlier version gave its compaction's copy
// survives every command, and no command fails for it.
TEST_F(WriteCommands, AUsersCompactingFileOrFolderSurvivesEveryCommand) {
  spit(dir / "in.csv", kCsv);
  const fs::path copy = db.string() + ".compacting";
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a file");
    fs::remove(db);
    fs::remove_all(copy);
    ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
    if (folder) {
      fs::create_directories(copy / "inside");
      spit(copy / "inside" / "mine.txt", "mine\n");
    } else {
      spit(copy, "mine\n");
    }
    const std::vector<std::vector<std::string>> commands = {
        {"import", db.string(), "--from", (dir / "in.csv").string()},
        {"export", db.string()},
        {"dump", db.string()},
        {"check", db.string()},
        {"update", db.string(), "--id", "1", "--title", "changed"},
        {"delete", db.string(), "--id", "2"},
        {"compact", db.string()},
        {"delete", db.string(), "--all"},
    };
    for (const auto& command : commands) {
      Outcome r = run(command);
      EXPECT_EQ(r.exitCode, 0) << command[0] << ": " << r.err;
      EXPECT_EQ(r.err, "") << command[0];
      if (folder) EXPECT_EQ(slurp(copy / "inside" / "mine.txt"), "mine\n") << command[0];
      else EXPECT_EQ(slurp(copy), "mine\n") << command[0];
    }
  }
}

// Enough notes for many data pages, long-value chains and a primary key of
// several index pages; then delete-all. Every reader sees the same notes.
TEST_F(WriteCommands, ManyNotesThenDeleteAllReadAlikeEverywhere) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  std::string csv = "分类,标题,备注\r\n";
  Records expected;
  for (int i = 0; i < 2500; ++i) {
    std::string remark = i % 50 == 0 ? std::string(size_t(5000 + i), 'm') : "备注 " + std::to_string(i) + "\r\n第二行";
    expected.push_back({"类" + std::to_string(i % 6), "title " + std::to_string(i), remark});
    csv += store::formatCsvRecord(expected.back());
  }
  spit(dir / "many.csv", csv);
  Outcome r = run({"import", db.string(), "--from", (dir / "many.csv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(exported(), expected);
  expectSound();
  expectOutsideReadersAgree(expected);
  r = run({"delete", db.string(), "--all"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(exported().empty());
  expectSound();
  expectOutsideReadersAgree({});
  // Numbering goes on after the last number given.
  spit(dir / "one.csv", "分类,标题,备注\r\na,b,c\r\n");
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "one.csv").string()}).exitCode, 0);
  EXPECT_EQ(mdbExport().begin()->first, 2501);
}

// A file the tester damaged: 5,000 notes, one index page pointer of table
// data naming a data page. check lists the fault as one compact rebuilds
// without loss; compact repairs it (exit 0), says what it did and where the
// original went, and the result reads alike everywhere. Then a note whose
// count of variable columns is garbage: compact cannot read it, reports it
// and exits 3.
TEST_F(WriteCommands, CompactRepairsADamagedFileAndSaysWhatItDid) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  std::string csv = "分类,标题,备注\r\n";
  Records expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back({"类" + std::to_string(i % 6), "title " + std::to_string(i), "备注 " + std::to_string(i)});
    csv += store::formatCsvRecord(expected.back());
  }
  spit(dir / "many.csv", csv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "many.csv").string()}).exitCode, 0);

  std::string bytes = slurp(db);
  auto page = [&](uint32_t p) { return reinterpret_cast<uint8_t*>(bytes.data()) + size_t{p} * 4096; };
  const uint32_t pages = uint32_t(bytes.size() / 4096);
  uint32_t node = 0, data = 0;
  for (uint32_t p = 3; p < pages; ++p) {
    if (!node && page(p)[0] == 0x03) node = p;
    if (!data && page(p)[0] == 0x01 && std::string(reinterpret_cast<char*>(page(p)) + 4, 4) != "LVAL") data = p;
  }
  ASSERT_NE(node, 0u) << "no index node";
  size_t end = 0;  // where the node's first entry ends: the first bit of its entry mask
  for (size_t i = 0x1B; i < 0x1E0 && !end; ++i)
    for (int bit = 0; bit < 8 && !end; ++bit)
      if (page(node)[i] & (1 << bit)) end = 0x1E0 + (i - 0x1B) * 8 + bit;
  ASSERT_NE(end, 0u);
  for (int k = 0; k < 4; ++k) page(node)[end - 4 + k] = uint8_t(data >> (24 - 8 * k));
  spit(db, bytes);

  Outcome r = run({"check", db.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("should be an index page but is a data (type 1) page [compact rebuilds this without loss]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("notabix-db compact rebuilds"), std::string::npos) << r.out;

  r = run({"compact", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("repaired " + db.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the original was kept as " + db.string() + ".damaged-1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rows recovered:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  data: 5000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nothing was lost\n"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir / "_.udb.damaged-1"), bytes);
  expectSound();
  EXPECT_EQ(exported(), expected);
  expectOutsideReadersAgree(expected);
  r = run({"update", db.string(), "--id", "17", "--title", "edited"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expected[16][1] = "edited";

  // The first note of the first data page of table data: the two bytes
  // before its one-byte null mask (at the page end) are its count of
  // variable columns.
  bytes = slurp(db);
  for (uint32_t p = 3; p < uint32_t(bytes.size() / 4096); ++p) {
    if (page(p)[0] != 0x01 || std::string(reinterpret_cast<char*>(page(p)) + 4, 4) == "LVAL") continue;
    uint32_t owner = page(p)[4] | page(p)[5] << 8 | page(p)[6] << 16 | uint32_t(page(p)[7]) << 24;
    if (page(owner)[0] != 0x02 || (page(p)[12] | page(p)[13] << 8) < 50) continue;  // a page of many notes
    page(p)[4096 - 3] = page(p)[4096 - 2] = 0xFF;
    break;
  }
  spit(db, bytes);
  // Its number still reads from the row's fixed part and the primary key;
  // its title lies among the variable columns, which no longer frame.
  // check names it as the repair will, and changes nothing.
  r = run({"check", db.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string lost = "note 1 could not be read (page ";
  EXPECT_NE(r.out.find("a repair would not carry over (1):\n  " + lost), std::string::npos) << r.out;
  EXPECT_EQ(slurp(db), bytes);
  r = run({"compact", db.string()});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("could not be read (1):\n  " + lost), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  data: 4999\n"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir / "_.udb.damaged-2"), bytes);
  expectSound();
  expected.erase(expected.begin());
  EXPECT_EQ(exported(), expected) << "exactly note 1 was lost";
}

// 5,000 notes, and the data page holding note 201 no longer reads (its row
// count past what a page holds): check names every note the primary key
// places on that page as one a repair would lose, compact loses exactly
// those and names them alike, and a remark that cannot be read is named by
// its note's number and title.
TEST_F(WriteCommands, CheckAndCompactNameTheNotesALostPageHeld) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  std::string csv = "分类,标题,备注\r\n";
  Records expected;
  for (int i = 0; i < 5000; ++i) {
    // Note 360's remark is long enough for a chain of long-value parts.
    std::string remark = i == 359 ? std::string() : "备注 " + std::to_string(i);
    for (int k = 0; i == 359 && k < 3000; ++k) remark += "备";
    expected.push_back({"银行", "工商银行-" + std::to_string(i), remark});
    csv += store::formatCsvRecord(expected.back());
  }
  spit(dir / "many.csv", csv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "many.csv").string()}).exitCode, 0);

  std::map<long, std::pair<uint32_t, uint16_t>> place;
  uint32_t remarkPart = 0, remarkSlot = 0;
  {
    jet::Database database = jet::Database::open(db.string(), "kvr.5190.qtz");
    const jet::TableDef& table = database.table(notes::kTable);
    database.scan(table, [&](const jet::RowView& row) {
      long number = long(std::get<int64_t>(row.value(*table.columnPosition(notes::kNumber))));
      place[number] = {row.location().page, row.location().slot};
      if (number == 360) {
        jet::ByteSpan raw = row.rawBytes(*table.columnPosition(notes::kRemark));
        EXPECT_EQ(raw[3] >> 6, 0) << "the remark is no chain";
        remarkSlot = raw[4], remarkPart = raw[5] | raw[6] << 8 | raw[7] << 16;
      }
      return true;
    });
  }
  const uint32_t lostPage = place.at(201).first;
  ASSERT_NE(place.at(360).first, lostPage);
  std::string bytes = slurp(db);
  auto at = [&](uint32_t page, size_t offset) -> uint8_t& { return reinterpret_cast<uint8_t&>(bytes[size_t{page} * 4096 + offset]); };
  at(lostPage, 12) = 0xFF, at(lostPage, 13) = 0x7F;
  const size_t part = size_t(at(remarkPart, 14 + 2 * remarkSlot) | (at(remarkPart, 15 + 2 * remarkSlot) & 0x1F) << 8);
  for (int k = 0; k < 4; ++k) at(remarkPart, part + k) = 0;  // the link of its first part: the lengths no longer add up
  spit(db, bytes);

  std::vector<std::string> lines;
  Records kept;
  for (const auto& [number, where] : place) {
    if (where.first == lostPage)
      lines.push_back("note " + std::to_string(number) + " could not be read (page " + std::to_string(lostPage) +
                      " slot " + std::to_string(where.second) + ": ");
    else
      kept.push_back(expected[size_t(number - 1)]);
  }
  lines.push_back("note 360 \"工商银行-359\": remark could not be read (page " + std::to_string(place.at(360).first) +
                  " slot " + std::to_string(place.at(360).second) + ": ");
  kept[size_t(std::find(kept.begin(), kept.end(), expected[359]) - kept.begin())][2] = "";
  ASSERT_GT(lines.size(), 4u);
  auto expectListed = [&](const std::string& out, const std::string& heading) {
    size_t from = out.find(heading + " (" + std::to_string(lines.size()) + "):\n");
    ASSERT_NE(from, std::string::npos) << out;
    for (const std::string& line : lines) {
      from = out.find("\n  " + line, from);
      ASSERT_NE(from, std::string::npos) << "not listed, or out of order: " << line << "\n" << out;
    }
  };

  Outcome r = run({"check", db.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  expectListed(r.out, "a repair would not carry over");
  EXPECT_EQ(slurp(db), bytes) << "the check changed the file";
  r = run({"compact", db.string()});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  expectListed(r.out, "could not be read");
  EXPECT_EQ(slurp(dir / "_.udb.damaged-1"), bytes);
  expectSound();
  EXPECT_EQ(exported(), kept) << "exactly the notes named were lost";
}

// A data page of table data zeroed while the primary key and the row count
// still list its notes: check calls it damage that costs notes, export and
// dump write the others and say on stderr and by exit 3 what they could not
// read, and compact keeps every other note, names the lost page and exits 3.
TEST_F(WriteCommands, NotesOnAPageThatNoLongerReadsAreNeverLostInSilence) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  std::string csv = "分类,标题,备注\r\n";
  for (int i = 0; i < 3000; ++i) csv += store::formatCsvRecord({"网站", "title " + std::to_string(i), "r"});
  spit(dir / "many.csv", csv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "many.csv").string()}).exitCode, 0);
  std::string bytes = slurp(db);
  auto page = [&](uint32_t p) { return reinterpret_cast<uint8_t*>(bytes.data()) + size_t{p} * 4096; };
  uint32_t data = 0;  // a data page of many notes, past the first
  for (uint32_t p = 3, seen = 0; p < uint32_t(bytes.size() / 4096) && !data; ++p) {
    if (page(p)[0] != 0x01 || std::string(reinterpret_cast<char*>(page(p)) + 4, 4) == "LVAL") continue;
    uint32_t owner = page(p)[4] | page(p)[5] << 8 | page(p)[6] << 16 | uint32_t(page(p)[7]) << 24;
    if (page(owner)[0] == 0x02 && (page(p)[12] | page(p)[13] << 8) > 50 && ++seen == 3) data = p;
  }
  ASSERT_NE(data, 0u);
  const size_t onPage = page(data)[12] | page(data)[13] << 8;
  std::fill_n(page(data), 4096, 0);
  spit(db, bytes);

  Outcome r = run({"check", db.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("page " + std::to_string(data) +
                       " (it is a page of type 0, not a data page): " + std::to_string(onPage) +
                       " index entries name rows on it: notes on it could not be read [damage]"),
            std::string::npos)
      << r.out;
  // export and dump name every note the page held, by its number, as the
  // repair would.
  auto namedOnPage = [&](const std::string& text) {
    size_t named = 0;
    for (size_t at = text.find("(page " + std::to_string(data) + " slot "); at != std::string::npos;
         at = text.find("(page " + std::to_string(data) + " slot ", at + 1))
      ++named;
    return named;
  };
  r = run({"export", db.string()});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(store::parseCsv(r.out).size(), 1 + 3000 - onPage);
  EXPECT_NE(r.err.find("notes could not be read; the others were written (" + std::to_string(onPage) + "):\n  note "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(namedOnPage(r.err), onPage) << r.err;
  r = run({"dump", db.string()});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(namedOnPage(r.err), onPage) << r.err;
  EXPECT_EQ(slurp(db), bytes) << "a reader changed the file";

  r = run({"compact", db.string()});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(r.out.find("nothing was lost"), std::string::npos) << r.out;
  // Every note the page held is named by its number.
  EXPECT_NE(r.out.find("could not be read (" + std::to_string(onPage) + "):\n  note "), std::string::npos) << r.out;
  size_t named = 0;
  for (size_t at = r.out.find("(page " + std::to_string(data) + " slot "); at != std::string::npos;
       at = r.out.find("(page " + std::to_string(data) + " slot ", at + 1))
    ++named;
  EXPECT_EQ(named, onPage) << r.out;
  EXPECT_EQ(slurp(dir / "_.udb.damaged-1"), bytes);
  expectSound();
  EXPECT_EQ(exported().size(), 3000 - onPage);
}

// A file cut short: inside a data page, at a page boundary among the data
// pages, inside the long-value page of a note's remark, inside the catalog,
// inside the header. While the header and the catalog still read, export
// and dump write every note that still reads whole (exactly those, in
// order), name on stderr what could not be read and exit 3, and check calls
// it damage that costs notes; a file without them is refused (1). No
// command changes the file or leaves anything beside it.
TEST_F(WriteCommands, ACutFileIsReadAsFarAsItGoes) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  std::string csv = "分类,标题,备注\r\n";
  Records all;
  for (int i = 0; i < 3000; ++i) {
    // Every 400th remark fills most of a long-value page of its own.
    all.push_back({"网站", "title " + std::to_string(i), i % 400 == 7 ? std::string() : "r " + std::to_string(i)});
    for (int k = 0; i % 400 == 7 && k < 1500; ++k) all.back()[2] += "备";
    csv += store::formatCsvRecord(all.back());
  }
  spit(dir / "many.csv", csv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "many.csv").string()}).exitCode, 0);

  // Each note's data page and, for a long remark, its long-value page.
  struct Placed {
    long number;
    uint32_t page, remarkPage;  // remarkPage 0: the remark lies in the row
  };
  std::vector<Placed> placed;  // in physical order
  std::vector<uint32_t> dataPages;
  {
    jet::Database database = jet::Database::open(db.string(), "kvr.5190.qtz");
    const jet::TableDef& table = database.table(notes::kTable);
    database.scan(table, [&](const jet::RowView& row) {
      Placed p{long(std::get<int64_t>(row.value(*table.columnPosition(notes::kNumber)))), row.location().page, 0};
      jet::ByteSpan raw = row.rawBytes(*table.columnPosition(notes::kRemark));
      if (raw.size() >= 12 && (raw[3] & 0x80) == 0) {
        EXPECT_EQ(raw[3] & 0x40, 0x40) << "a remark of one long-value page";
        p.remarkPage = raw[5] | raw[6] << 8 | raw[7] << 16;
      }
      if (dataPages.empty() || dataPages.back() != p.page) dataPages.push_back(p.page);
      placed.push_back(p);
      return true;
    });
  }
  ASSERT_GT(dataPages.size(), 20u);
  const Placed longRemark = placed[size_t(std::find_if(placed.begin() + 1000, placed.end(),
                                                       [](const Placed& p) { return p.remarkPage != 0; }) -
                                          placed.begin())];
  ASSERT_GT(longRemark.remarkPage, longRemark.page) << "the long value is written after its row";
  const std::string original = slurp(db);

  struct Cut {
    const char* name;
    size_t bytes;
    std::string names;  // a line export and dump print ("": refused)
  };
  const uint32_t middle = dataPages[dataPages.size() / 2];
  const std::vector<Cut> cuts = {
      {"inside a data page", size_t{middle} * 4096 + 2000, "the notes on page " + std::to_string(middle)},
      {"at a page boundary", size_t{middle} * 4096, "the notes on page " + std::to_string(middle)},
      {"inside a long-value page", size_t{longRemark.remarkPage} * 4096 + 1000,
       "note " + std::to_string(longRemark.number) + " \"title " + std::to_string(longRemark.number - 1) +
           "\": remark could not be read"},
      {"inside the catalog", 2 * 4096 + 1000, ""},
      {"inside the header", 100, ""},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string bytes = original.substr(0, cut.bytes);
    spit(db, bytes);
    const uint32_t pages = uint32_t(cut.bytes / 4096);  // whole pages left
    Records kept;
    for (const Placed& p : placed)
      if (p.page < pages && p.remarkPage < pages) kept.push_back(all[size_t(p.number - 1)]);

    Outcome exported = run({"export", db.string()});
    Outcome dumped = run({"dump", db.string()});
    Outcome checked = run({"check", db.string()});
    EXPECT_EQ(checked.exitCode, 1) << checked.out;
    EXPECT_NE(checked.out.find("[damage]"), std::string::npos) << checked.out;
    if (cut.names.empty()) {
      EXPECT_EQ(exported.exitCode, 1) << exported.err;
      EXPECT_EQ(exported.out, "");
      EXPECT_EQ(dumped.exitCode, 1) << dumped.err;
      EXPECT_EQ(dumped.out, "");
      const std::string refusal =
          pages < 1 ? "the header page is cut short" : "the catalog (the list of tables) cannot be read";
      for (const Outcome* r : {&exported, &dumped}) EXPECT_NE(r->err.find(refusal), std::string::npos) << r->err;
    } else {
      EXPECT_EQ(exported.exitCode, 3) << exported.err;
      Records rows = store::parseCsv(exported.out);
      ASSERT_FALSE(rows.empty()) << exported.err;
      rows.erase(rows.begin());
      EXPECT_EQ(rows, kept) << "export writes exactly the notes that still read whole";
      EXPECT_EQ(dumped.exitCode, 3) << dumped.err;
      nlohmann::json dump = nlohmann::json::parse(dumped.out);
      EXPECT_EQ(dump["tables"][0]["rows"].size(), kept.size());
      for (const Outcome* r : {&exported, &dumped}) {
        EXPECT_NE(r->err.find("notes could not be read; the others were written ("), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("\n  " + cut.names), std::string::npos) << r->err;
      }
      EXPECT_NE(checked.out.find("notes on it could not be read [damage]"), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find("a repair would not carry over ("), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find("\n  " + cut.names), std::string::npos) << checked.out;
    }
    EXPECT_EQ(slurp(db), bytes) << "a reader changed the file";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4)
        << "nothing beside the file but the test's own (many.csv, stdout, stderr)";
  }
}

// Every sample, Access's own files among them: check exits 0 (notes at
// most), compact keeps no copy and says nothing of a repair.
TEST_F(WriteCommands, EverySampleIsSoundAndCompactsWithoutARepair) {
  size_t samples = 0;
  for (const auto& entry : fs::directory_iterator(NOTABIX_SAMPLES_DIR)) {
    if (entry.path().extension() != ".mdb") continue;
    ++samples;
    const std::string name = entry.path().filename().string();
    const std::string password = name.find("with-password") != std::string::npos ? "password"
                                 : name == "notes-2000.mdb"                      ? "kvr.5190.qtz"
                                                                                 : "";
    fs::copy_file(entry.path(), db, fs::copy_options::overwrite_existing);
    fs::permissions(db, fs::perms::owner_write, fs::perm_options::add);
    Outcome r = run({"check", db.string(), "--password", password});
    EXPECT_EQ(r.exitCode, 0) << name << ":\n" << r.out << r.err;
    r = run({"compact", db.string(), "--password", password});
    EXPECT_EQ(r.exitCode, 0) << name << ":\n" << r.out << r.err;
    EXPECT_EQ(r.out.rfind("compacted ", 0), 0u) << name << ":\n" << r.out;
    EXPECT_EQ(r.out.find("repair"), std::string::npos) << name << ":\n" << r.out;
    EXPECT_FALSE(fs::exists(dir / "_.udb.damaged-1")) << name;
    r = run({"check", db.string(), "--password", password});
    EXPECT_EQ(r.out, "ok\n") << name << ": the compaction left a note";
  }
  EXPECT_GE(samples, 15u);
}

// Each failure: its exit code, one message naming the problem, and the file
// byte for byte as it was.
TEST_F(WriteCommands, FailuresReportAndChangeNothing) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  spit(dir / "in.csv", kCsv);
  ASSERT_EQ(run({"import", db.string(), "--from", (dir / "in.csv").string()}).exitCode, 0);
  spit(dir / "open-quote.csv", "分类,标题,备注\r\na,b,\"never closed\r\n");
  spit(dir / "bad-header.csv", "category,title,remark\r\na,b,c\r\n");
  spit(dir / "two-fields.csv", "分类,标题,备注\r\na,b,c\r\nd,e\r\n");
  spit(dir / "long-category.csv", "分类,标题,备注\r\na,b,c\r\n" + std::string(51, 'c') + ",t,r\r\n");
  // Faults after a record of three lines: named by the line they are on.
  spit(dir / "open-quote-3.csv", "分类,标题,备注\r\na,b,c\r\nd,e,\"never closed\r\nmore\r\nlines\r\n");
  spit(dir / "after-multiline.csv", "分类,标题,备注\r\na,b,\"l1\r\nl2\r\nl3\"\r\nd,e\r\n");
  std::string emoji;
  for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";  // 128 characters, 256 UTF-16 code units
  spit(dir / "emoji-title.csv", "分类,标题,备注\r\na,b,\"c\r\nc\"\r\nd," + emoji + ",f\r\n");
  spit(dir / "long-remark.csv", "分类,标题,备注\r\na,b,c\r\nd,e," + std::string(notes::kRemarkCharacters + 1, 'r') + "\r\n");
  spit(dir / "gbk.csv", "分类,标题,备注\r\na,b,c\r\n网站,\xD5\xCB\xBA\xC5,x\r\n");  // 账号 in GBK
  spit(dir / "pw.txt", "kvr.5190.qtz\n");
  spit(dir / "gbk-pw.txt", "\xC3\xDC\xC2\xEB\r\n");  // 密码 in GBK
  const std::string gbkPassword = "\xC3\xDC\xC2\xEB";
  const std::string file = db.string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"import", file, "--password", "nope", "--from", (dir / "in.csv").string()}, 2, "password"},
      {{"export", file, "--password", "nope"}, 2, "password"},
      {{"update", file, "--password", "nope", "--id", "1", "--title", "x"}, 2, "password"},
      {{"delete", file, "--password", "nope", "--id", "1"}, 2, "password"},
      {{"compact", file, "--password", "nope"}, 2, "password"},
      {{"import", file, "--from", (dir / "open-quote.csv").string()}, 1, "not closed"},
      {{"import", file, "--from", (dir / "bad-header.csv").string()}, 1, "header"},
      {{"import", file, "--from", (dir / "two-fields.csv").string()}, 1, "line 3 has 2 fields"},
      {{"import", file, "--from", (dir / "long-category.csv").string()}, 1, "line 3: 分类 holds at most 50"},
      {{"import", file, "--from", (dir / "open-quote-3.csv").string()}, 1, "line 3: a quoted field is not closed"},
      {{"import", file, "--from", (dir / "after-multiline.csv").string()}, 1, "line 5 has 2 fields"},
      {{"import", file, "--from", (dir / "emoji-title.csv").string()}, 1,
       "line 4: 标题 holds at most 255 UTF-16 code units (characters outside the Basic Multilingual Plane count "
       "as 2), this one has more"},
      {{"import", file, "--from", (dir / "long-remark.csv").string()}, 1,
       "line 3: 备注 holds at most 1048576 UTF-16 code units"},
      {{"import", file, "--from", dir.string()}, 1, "cannot read \"" + dir.string() + "\": it is a folder"},
      {{"import", file, "--from", (dir / "absent.csv").string()}, 1, "cannot read \"" + (dir / "absent.csv").string()},
      {{"import", file, "--from", (dir / "gbk.csv").string()}, 1, "line 3: field 2 is not valid UTF-8"},
      {{"update", file, "--id", "1", "--title", "\xD5\xCB\xBA\xC5"}, 1, "--title is not valid UTF-8"},
      {{"update", file, "--id", "1", "--remark", "ok", "--category", "\xFF"}, 1, "--category is not valid UTF-8"},
      {{"export", file, "--password", gbkPassword}, 1, "password of --password is not valid UTF-8"},
      {{"dump", file, "--password", gbkPassword}, 1, "not valid UTF-8"},
      {{"check", file, "--password-file", (dir / "gbk-pw.txt").string()}, 1, "gbk-pw.txt\" is not valid UTF-8"},
      {{"delete", file, "--id", "1", "--password-file", (dir / "gbk-pw.txt").string()}, 1, "not valid UTF-8"},
      {{"compact", file, "--password", gbkPassword}, 1, "not valid UTF-8"},
      {{"import", file, "--password", gbkPassword, "--from", (dir / "in.csv").string()}, 1, "not valid UTF-8"},
      {{"update", file, "--id", "1", "--title", "x", "--password", gbkPassword}, 1, "not valid UTF-8"},
      {{"delete", file, "--id", "1", "--password-file", (dir / "absent.txt").string()}, 1, "absent.txt"},
      {{"delete", file, "--id", "1", "--password", "kvr.5190.qtz", "--password-file", (dir / "pw.txt").string()}, 1,
       "not both"},
      {{"import", file, "--password-file", "-"}, 1, "--from"},
      {{"update", file, "--id", "99", "--title", "x"}, 1, "no record 99"},
      {{"delete", file, "--id", "99"}, 1, "no record 99"},
      {{"delete", file, "--id", "abc"}, 1, "record number"},
      {{"delete", file}, 1, "--all"},
      {{"delete", file, "--all", "--id", "1"}, 1, "--all"},
      {{"create", file}, 1, file.c_str()},
  };
  std::string before = slurp(db);
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(slurp(db) == before) << c.args[0] << " " << c.args.back() << " changed the file";
  }
}

// A password that is not UTF-8 is refused by create too, from the option and
// from the variable, and no file is made: stored, it would have become
// replacement characters that neither it nor any other entry matches.
TEST_F(WriteCommands, CreateRefusesAPasswordThatIsNotUtf8) {
  const std::string gbk = "\xC3\xDC\xC2\xEB";  // 密码 in GBK
  spit(dir / "gbk-pw.txt", gbk + "\n");
  const std::vector<std::pair<std::string, std::string>> ways = {
      {cli_test::programCommand({"create", db.string(), "--password", gbk}), "--password"},
      {cli_test::programCommand({"create", db.string(), "--password-file", (dir / "gbk-pw.txt").string()}),
       "gbk-pw.txt"},
      {"NOTABIX_DB_PASSWORD=" + quote(gbk) + " " + quote(NOTABIX_DB_PROGRAM) + " create " + quote(db.string()),
       "NOTABIX_DB_PASSWORD"},
  };
  for (const auto& [command, names] : ways) {
    Outcome r = shell(command + " </dev/null");
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not valid UTF-8"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(db)) << command;
  }
  // The variable is refused by every command that reads it.
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  Outcome r = shell("NOTABIX_DB_PASSWORD=" + quote(gbk) + " " + quote(NOTABIX_DB_PROGRAM) + " export " +
                    quote(db.string()) + " </dev/null");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("NOTABIX_DB_PASSWORD is not valid UTF-8"), std::string::npos) << r.err;
}

// --password-file keeps the password out of the process list: its first
// line, without CR LF or a BOM, from a file or from standard input.
TEST_F(WriteCommands, PasswordFromAFileOrStandardInput) {
  spit(dir / "pw.txt", "\xEF\xBB\xBF秘密 1\r\nthe rest is not read\r\n");
  ASSERT_EQ(run({"create", db.string(), "--password-file", (dir / "pw.txt").string()}).exitCode, 0);
  EXPECT_EQ(run({"export", db.string(), "--password", "秘密 1"}).exitCode, 0);
  spit(dir / "in.csv", "分类,标题,备注\r\na,b,c\r\n");
  const std::string in = quote((dir / "in.csv").string());
  struct Case {
    std::string input;
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"秘密 1\n", {"export", db.string(), "--password-file", "-"}, 0},
      {"秘密 1", {"dump", db.string(), "--password-file", "-"}, 0},
      {"秘密 1\r\n", {"check", db.string(), "--password-file", "-"}, 0},
      {"秘密 1\n", {"import", db.string(), "--password-file", "-", "--from", (dir / "in.csv").string()}, 0},
      {"秘密 1\n", {"update", db.string(), "--id", "1", "--title", "t", "--password-file", "-"}, 0},
      {"秘密\n", {"export", db.string(), "--password-file", "-"}, 2},
      {"", {"export", db.string(), "--password-file", "-"}, 2},
  };
  for (const Case& c : cases) {
    Outcome r = shell("printf '%s' " + quote(c.input) + " | " + cli_test::programCommand(c.args));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " with " << c.input << ": " << r.err;
  }
  EXPECT_EQ(exported("秘密 1"), (Records{{"a", "t", "c"}}));
}

// The CSV as editors leave it: blank lines at the end, and a title of
// exactly 255 UTF-16 code units made partly of characters that take two.
TEST_F(WriteCommands, ImportTakesTrailingBlankLinesAndTheFullLength) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  std::string title;
  for (int i = 0; i < 127; ++i) title += "\xF0\x9F\x98\x80";
  title += "x";
  spit(dir / "in.csv", "分类,标题,备注\r\na,\"" + title + "\",c\r\n\r\n\r\n");
  Outcome r = run({"import", db.string(), "--from", (dir / "in.csv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "imported 1 records\n");
  EXPECT_EQ(exported(), (Records{{"a", title, "c"}}));
}

// Every command refuses a FIFO (or a folder, or a device) at once instead of
// waiting for a writer that never comes.
TEST_F(WriteCommands, AnythingButARegularFileIsRefusedAtOnce) {
  const fs::path fifo = dir / "fifo.udb";
  ASSERT_EQ(std::system(("mkfifo " + quote(fifo.string())).c_str()), 0);
  spit(dir / "in.csv", "分类,标题,备注\r\n");
  for (const fs::path& path : {fifo, dir, fs::path("/dev/zero")}) {
    const std::string p = path.string();
    const std::vector<std::vector<std::string>> commands = {
        {"dump", p}, {"check", p}, {"export", p}, {"import", p, "--from", (dir / "in.csv").string()},
        {"update", p, "--id", "1", "--title", "x"}, {"delete", p, "--all"}, {"compact", p}, {"create", p}};
    for (const auto& args : commands) {
      Outcome r = shell("timeout 20 " + cli_test::programCommand(args) + " </dev/null");
      EXPECT_EQ(r.exitCode, 1) << args[0] << " " << p << (r.exitCode == 124 ? ": hung" : "") << ": " << r.err;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << args[0] << " " << p << ": " << r.err;
    }
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// The usage text tells how to keep the password out of the process list.
TEST_F(WriteCommands, UsageNamesThePasswordFileAndTheVariable) {
  Outcome r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* word : {"--password-file PATH", "process list", "NOTABIX_DB_PASSWORD"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word << " in\n" << r.out;
}

TEST_F(WriteCommands, WithoutPasswordTheSettingIsUsed) {
  ASSERT_EQ(run({"create", db.string()}).exitCode, 0);
  EXPECT_EQ(run({"export", db.string()}).exitCode, 0);
  EXPECT_EQ(run({"export", db.string(), "--password", "kvr.5190.qtz"}).exitCode, 0);
  Outcome r = shell("NOTABIX_DB_PASSWORD=other " + quote(NOTABIX_DB_PROGRAM) + " export " + quote(db.string()));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  fs::path other = dir / "other.udb";
  ASSERT_EQ(run({"create", other.string(), "--password", "秘密"}).exitCode, 0);
  EXPECT_EQ(run({"export", other.string(), "--password", "秘密"}).exitCode, 0);
  EXPECT_EQ(run({"export", other.string()}).exitCode, 2);
}

}  // namespace
