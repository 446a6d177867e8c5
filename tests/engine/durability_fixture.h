// Helpers for the durability tests: a notes database with every kind of memo
// storage, its full dump and its notes as the reader sees them, and the outside
// reader mdb-export run over a copy on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/create.h"
#include "engine/database.h"
#include "engine/pager/journal.h"
#include "engine/pager/testing/vfs_fault.h"
#include "store/notes_csv.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/dump_json.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace notes = store::schema;

namespace durability_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline const std::string kPassword = "kvr.5190.qtz";
inline const std::string kDb = "vault/_.udb";
inline const std::string kJournal = jet::journal::pathFor(kDb);

// A note's fields, UTF-8; mdb-export prints NULL text as nothing, so the
// fixture never stores NULL and "" stands for an empty field.
using Record = store::CsvRecord;           // 分类, 标题, 备注
using Records = std::map<long, Record>;  // by 编号

// A memo of `length` characters, Chinese and Latin mixed so that it is stored
// uncompressed (two bytes a character): 20 stays in the row, 1,000 shares a
// long-value page, 9,000 is chained over five pages. No quotes or line
// breaks, so every outside reader prints it back unchanged.
inline std::u16string memoOf(size_t length, uint32_t seed) {
  static const std::u16string alphabet = u"账号密码邮箱论坛银行游戏abcdefghijklmnop0123456789 -_.";
  std::u16string s;
  std::mt19937 random(seed);
  for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
  return s;
}

inline jet::Database::Fields noteFields(uint32_t n, size_t memoLength) {
  return {{notes::kCategory, jet::toUtf16("分类" + std::to_string(n % 5))},
          {notes::kTitle, jet::toUtf16("账号 " + std::to_string(n))},
          {notes::kRemark, memoOf(memoLength, n)}};
}

// A database with `count` notes whose memos cycle through inline, one-page and
// chained storage, built without syncs (it is copied out as bytes).
inline Bytes notesDatabase(uint32_t count) {
  jet::FaultVfs vfs;
  jet::CreateOptions options;
  options.password = kPassword;
  options.durability = jet::Durability::None;
  jet::createDatabase(vfs, kDb, notes::notesTable(), options);
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs, jet::Durability::None);
    static const size_t lengths[] = {20, 1000, 9000, 12};
    for (uint32_t n = 1; n <= count; ++n) db.insert(notes::kTable, noteFields(n, lengths[n % 4]));
  }
  return vfs.contents(kDb);
}

// The whole database as notabix-db dump prints it.
inline std::string dumpOf(jet::Vfs& vfs, const std::string& path = kDb) {
  jet::Database db = jet::Database::open(path, kPassword, vfs);
  std::ostringstream out;
  notabix_db::writeDatabaseJson(db, out);
  return out.str();
}

inline Records recordsOf(jet::Vfs& vfs, const std::string& path = kDb) {
  jet::Database db = jet::Database::open(path, kPassword, vfs);
  const jet::TableDef& t = db.table(notes::kTable);
  const size_t id = *t.columnPosition(notes::kNumber), cat = *t.columnPosition(notes::kCategory),
               title = *t.columnPosition(notes::kTitle), remark = *t.columnPosition(notes::kRemark);
  auto text = [](const jet::Value& v) { return jet::isNull(v) ? std::string() : jet::toUtf8(std::get<std::u16string>(v)); };
  Records out;
  db.scan(t, [&](const jet::RowView& row) {
    out[static_cast<long>(std::get<int64_t>(row.value(id)))] = {text(row.value(cat)), text(row.value(title)),
                                                                text(row.value(remark))};
    return true;
  });
  return out;
}

// Whether a journal beside the database would still roll something back. A
// finished one (its header zeroed) may stay behind after a read-only open.
inline bool journalCouldUndo(jet::Vfs& vfs, const std::string& path = kDb) {
  const std::string journalPath = jet::journal::pathFor(path);
  if (!vfs.exists(journalPath)) return false;
  return jet::journal::read(*vfs.open(journalPath, jet::OpenMode::ReadOnly)).state !=
         jet::journal::Contents::State::Finished;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// A folder of its own under the system's temporary folder, removed with the
// object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() / ("notabix-" + name + "-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifndef _WIN32
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Table data of the file at `path` as mdb-export reads it. A failure of
// mdb-export (or a row it prints in another shape) is a test failure.
inline Records mdbExport(const fs::path& path) {
  const fs::path out = path.string() + ".csv", err = path.string() + ".err";
  const std::string command = "mdb-export " + shellQuote(path.string()) + " data >" + shellQuote(out.string()) +
                              " 2>" + shellQuote(err.string());
  const int status = std::system(command.c_str());
  Bytes errText = readFile(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "mdb-export failed: " << std::string(errText.begin(), errText.end());
  Bytes csv = readFile(out);
  std::vector<store::CsvRecord> rows = store::parseCsv(std::string(csv.begin(), csv.end()));
  Records records;
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), 4u) << "mdb-export row " << i;
    if (rows[i].size() != 4) continue;
    records[std::stol(rows[i][0])] = {rows[i][1], rows[i][2], rows[i][3]};
  }
  return records;
}
#endif

}  // namespace durability_test
