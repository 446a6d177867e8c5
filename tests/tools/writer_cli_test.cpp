// notabix-db's write commands run as programs: create, import, export,
// update, delete, compact. Results are compared with what mdb-export (and
// mdb-reader, when NOTABIX_MDB_READER_DIR names a folder with it installed)
// read from the same files; every failure must leave the file unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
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
  const std::string file = db.string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"import", file, "--password", "nope", "--from", (dir / "in.csv").string()}, 2, "password"},
      {{"export", file, "--password", "nope"}, 2, "password"},
      {{"update", file, "--password", "nope", "--id", "1", "--title", "x"}, 2, "password"},
      {{"delete", file, "--password", "nope", "--id", "1"}, 2, "password"},
      {{"compact", file, "--password", "nope"}, 2, "password"},
      {{"import", file, "--from", (dir / "open-quote.csv").string()}, 1, "not closed"},
      {{"import", file, "--from", (dir / "bad-header.csv").string()}, 1, "header"},
      {{"import", file, "--from", (dir / "two-fields.csv").string()}, 1, "2 fields"},
      {{"import", file, "--from", (dir / "long-category.csv").string()}, 1, "at most 50"},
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
