// Helpers for the write-side tests: databases in an in-memory FaultVfs (or on
// disk for the outside readers), notes as a model, dumps and the check.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/create.h"
#include "engine/database.h"
#include "engine/pager/pager.h"
#include "engine/pager/testing/vfs_fault.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace writer_test {

using Bytes = std::vector<uint8_t>;
inline const std::string kPassword = "kvr.5190.qtz";
inline const std::string kDb = "notes/_.udb";

inline Bytes readSample(const std::string& name) {
  std::ifstream in(std::filesystem::path(NOTABIX_SAMPLES_DIR) / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read sample " + name);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One note as the model keeps it; nullopt is NULL.
struct Note {
  std::optional<std::u16string> category, title, remark;
  bool operator==(const Note&) const = default;
};
using Notes = std::map<int64_t, Note>;

inline std::optional<std::u16string> textOf(const jet::Value& v) {
  if (jet::isNull(v)) return std::nullopt;
  return std::get<std::u16string>(v);
}

inline jet::Value valueOf(const std::optional<std::u16string>& t) {
  if (!t) return std::monostate{};
  return *t;
}

inline jet::Database::Fields fieldsOf(const Note& n) {
  return {{notes::kCategory, valueOf(n.category)}, {notes::kTitle, valueOf(n.title)}, {notes::kRemark, valueOf(n.remark)}};
}

// Every note of table data, read back through the reader.
inline Notes dumpNotes(jet::Vfs& vfs, const std::string& path, const std::string& password = kPassword) {
  jet::Database db = jet::Database::open(path, password, vfs);
  const jet::TableDef& t = db.table(notes::kTable);
  size_t id = *t.columnPosition(notes::kNumber), cat = *t.columnPosition(notes::kCategory), title = *t.columnPosition(notes::kTitle),
         remark = *t.columnPosition(notes::kRemark);
  Notes out;
  db.scan(t, [&](const jet::RowView& row) {
    Note n{textOf(row.value(cat)), textOf(row.value(title)), textOf(row.value(remark))};
    int64_t number = std::get<int64_t>(row.value(id));
    EXPECT_TRUE(out.emplace(number, n).second) << "record " << number << " appears twice";
    return true;
  });
  return out;
}

// Runs `work` inside one write transaction and commits it; an exception
// leaves the transaction, and so the file, as it was.
inline void inOneTransaction(jet::Database& db, const std::function<void(jet::WriteTransaction&)>& work) {
  jet::WriteTransaction t = db.write();
  work(t);
  t.commit();
}

// The structure check's faults (empty when sound).
inline std::vector<std::string> faultsOf(jet::Vfs& vfs, const std::string& path) {
  jet::Pager pager = jet::Pager::open(vfs, path, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
  return jet::checkDatabase(pager);
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

#define EXPECT_SOUND(vfs, path)                                  \
  do {                                                           \
    auto faults_ = ::writer_test::faultsOf(vfs, path);           \
    EXPECT_TRUE(faults_.empty()) << ::writer_test::joined(faults_); \
  } while (0)

inline void createNotes(jet::Vfs& vfs, const std::string& path, const std::string& password = kPassword) {
  jet::CreateOptions options;
  options.password = password;
  jet::createDatabase(vfs, path, notes::notesTable(), options);
}

// A text of `n` characters from a small alphabet, mixing one-byte and CJK
// characters when `cjk` is set (so it cannot be stored compressed).
inline std::u16string textOfLength(size_t n, uint32_t seed, bool cjk) {
  static const std::u16string ascii = u"abcdefghij klmnop,\"\r\n";
  static const std::u16string wide = u"账号密码邮箱论坛银行游戏";
  std::u16string s;
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s += (cjk && (x >> 20) % 3 == 0) ? wide[(x >> 8) % wide.size()] : ascii[(x >> 8) % ascii.size()];
  }
  return s;
}

}  // namespace writer_test
