// Writes into Access-made samples, tables that must refuse writes, and
// failures (password, read-only, disk full, locked) that must change nothing.
#include <gtest/gtest.h>

#include "engine/compact/compact.h"
#include "tests/engine/writer_fixture.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace writer_test {
namespace {

using jet::FaultVfs;
using jet::Value;

const std::string kFile = "sample.mdb";

// Rows of a table keyed by the long column `key`, every column as a Value.
std::map<int64_t, std::vector<Value>> rowsOf(FaultVfs& vfs, const std::string& table, size_t key) {
  jet::Database db = jet::Database::open(kFile, std::nullopt, vfs);
  const jet::TableDef& t = db.table(table);
  std::map<int64_t, std::vector<Value>> out;
  db.scan(t, [&](const jet::RowView& row) {
    std::vector<Value> values;
    for (size_t i = 0; i < t.columns.size(); ++i) values.push_back(row.value(i));
    out[std::get<int64_t>(values[key])] = values;
    return true;
  });
  return out;
}

// A table with a long primary key (and, in indexTestV2000, foreign-key
// indexes) takes inserts, updates and deletes and stays consistent.
struct LongKeyCase {
  const char* sample;
  const char* table;
};

class LongKeySamples : public ::testing::TestWithParam<LongKeyCase> {};

TEST_P(LongKeySamples, InsertUpdateDeleteStayConsistent) {
  FaultVfs vfs;
  vfs.addFile(kFile, readSample(GetParam().sample));
  auto model = rowsOf(vfs, GetParam().table, 0);
  ASSERT_FALSE(model.empty());
  jet::Database db = jet::Database::openForWriting(kFile, std::nullopt, vfs);
  const std::string table = GetParam().table;
  const jet::TableDef& def = db.table(table);
  std::vector<Value> templ = model.begin()->second;
  inOneTransaction(db, [&](jet::WriteTransaction& t) {
    for (int64_t id = 100; id < 700; ++id) {
      std::vector<Value> row = templ;
      row[0] = id;
      for (size_t c = 1; c < def.columns.size(); ++c)
        if (def.columns[c].type() == jet::ColumnType::Text)
          row[c] = jet::toUtf16("row " + std::to_string(id) + std::string(id % 40, '.'));
      t.insertRow(table, row);
      model[id] = row;
    }
  });
  // Update a text column of some rows, delete others, through the key index.
  size_t textColumn = 0;
  for (size_t c = 1; c < def.columns.size(); ++c)
    if (def.columns[c].type() == jet::ColumnType::Text) textColumn = c;
  ASSERT_NE(textColumn, 0u);
  inOneTransaction(db, [&](jet::WriteTransaction& t) {
    for (int64_t id = 100; id < 700; id += 5) {
      auto at = t.find(table, 0, int32_t(id));
      ASSERT_TRUE(at);
      std::vector<Value> row = model[id];
      row[textColumn] = jet::toUtf16(std::string(size_t(def.columns[textColumn].size / 2), 'u'));
      t.updateRow(table, *at, row);
      model[id] = row;
    }
    for (int64_t id = 101; id < 700; id += 3) {
      auto at = t.find(table, 0, int32_t(id));
      ASSERT_TRUE(at);
      t.removeRow(table, *at);
      model.erase(id);
    }
  });
  EXPECT_EQ(rowsOf(vfs, GetParam().table, 0), model);
  EXPECT_EQ(jet::Database::open(kFile, std::nullopt, vfs).table(GetParam().table).rowCount, model.size());
  EXPECT_SOUND(vfs, kFile);
}

INSTANTIATE_TEST_SUITE_P(Access, LongKeySamples,
                         ::testing::Values(LongKeyCase{"indexTestV2000.mdb", "Table2"},
                                           LongKeyCase{"indexTestV2000.mdb", "Table3"},
                                           LongKeyCase{"delColTestV2000.mdb", "Table1"}));

// Tables with an index on text (Jet's collation): every kind of write is
// refused with the index named, and the file keeps every byte.
struct TextIndexCase {
  const char* sample;
  const char* table;
  const char* index;
};

class TextIndexSamples : public ::testing::TestWithParam<TextIndexCase> {};

TEST_P(TextIndexSamples, EveryWriteIsRefusedAndTheFileUnchanged) {
  FaultVfs vfs;
  Bytes original = readSample(GetParam().sample);
  vfs.addFile(kFile, original);
  jet::Database db = jet::Database::openForWriting(kFile, std::nullopt, vfs);
  const std::string table = GetParam().table;
  std::vector<Value> row(db.table(table).columns.size());
  auto expectRefused = [&](const std::function<void(jet::WriteTransaction&)>& work, const char* what) {
    try {
      inOneTransaction(db, work);
      ADD_FAILURE() << what << " was not refused";
    } catch (const jet::ReadOnlyTableError& e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().index), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(GetParam().table), std::string::npos) << e.what();
    }
  };
  expectRefused([&](jet::WriteTransaction& t) { t.insertRow(table, row); }, "insert");
  expectRefused([&](jet::WriteTransaction& t) { t.updateRow(table, {1, 0}, row); }, "update");
  expectRefused([&](jet::WriteTransaction& t) { t.removeRow(table, {1, 0}); }, "delete");
  expectRefused([&](jet::WriteTransaction& t) { t.removeAll(table); }, "delete all");
  EXPECT_EQ(vfs.contents(kFile), original);
}

INSTANTIATE_TEST_SUITE_P(Access, TextIndexSamples,
                         ::testing::Values(TextIndexCase{"fixedTextTestV2000.mdb", "users", "\"Users2_1_idx\""},
                                           TextIndexCase{"testUnicodeCompV2003.mdb", "Table", "\"Unicode\""}));

// Failures of the file system or of the caller leave the database as it was.
class FailingWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    createNotes(vfs, kDb);
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    for (int i = 0; i < 50; ++i) db.insert(notes::kTable, fieldsOf({u"c", u"t", textOfLength(i * 100, i, true)}));
    before = vfs.contents(kDb);
  }
  FaultVfs vfs;
  Bytes before;
};

TEST_F(FailingWrites, WrongPasswordOpensNothingForWriting) {
  EXPECT_THROW(jet::Database::openForWriting(kDb, std::string("wrong"), vfs), jet::WrongPasswordError);
  EXPECT_THROW(jet::Database::openForWriting(kDb, std::nullopt, vfs), jet::WrongPasswordError);
  EXPECT_THROW(jet::Database::openForWriting(kDb, std::string("wrong"), vfs).compact(), jet::WrongPasswordError);
  EXPECT_EQ(vfs.contents(kDb), before);
  EXPECT_FALSE(vfs.exists(jet::compactionCopyPath(kDb)));
}

TEST_F(FailingWrites, ReadOnlyFileIsReportedAsSuch) {
  vfs.setReadOnly(kDb, true);
  // It opens and reads; every write says why it cannot be.
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  EXPECT_FALSE(db.writable());
  EXPECT_EQ(db.check(), std::vector<std::string>{});
  try {
    db.insert(notes::kTable, fieldsOf({u"c", u"t", u"r"}));
    ADD_FAILURE() << "a read-only file was written";
  } catch (const jet::IoError& e) {
    EXPECT_EQ(e.kind(), jet::IoError::Kind::ReadOnly) << e.what();
  }
  EXPECT_THROW(jet::Database::openForWriting(kDb, kPassword, vfs).compact(), jet::IoError);
  EXPECT_EQ(vfs.contents(kDb), before);
}

TEST_F(FailingWrites, SecondWriterFindsTheFileLocked) {
  // The write lock belongs to a write transaction, not to an open handle.
  jet::Database first = jet::Database::openForWriting(kDb, kPassword, vfs);
  jet::WriteTransaction writing = first.write();
  // One thread: waiting for the first writer could not help.
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.busyTimeout = std::chrono::milliseconds{50};
  jet::Database second = jet::Database::open(kDb, kPassword, vfs, options);
  try {
    second.write();
    ADD_FAILURE() << "two writers at once";
  } catch (const jet::IoError& e) {
    EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
  }
  EXPECT_THROW(second.compact(), jet::IoError);
  EXPECT_EQ(vfs.contents(kDb), before);
}

// The disk fills at every point of an insert, an update, a delete, a
// delete-all and a compaction in turn: each fails with NoSpace and the file
// stays byte for byte as it was, and the next attempt with space succeeds.
TEST_F(FailingWrites, DiskFullAtAnyWriteLeavesTheFileUnchanged) {
  using Op = std::function<void(jet::Database&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"insert", [](jet::Database& db) { db.insert(notes::kTable, fieldsOf({u"c", u"new", textOfLength(9000, 1, true)})); }},
      {"update", [](jet::Database& db) { db.update(notes::kTable, 7, {{notes::kRemark, textOfLength(20000, 2, false)}}); }},
      {"delete", [](jet::Database& db) { db.remove(notes::kTable, 30); }},
      {"delete all", [](jet::Database& db) { db.removeAll(notes::kTable); }},
  };
  for (const auto& [name, op] : ops) {
    for (uint64_t nth = 1; nth < 64; ++nth) {
      vfs.failNth(FaultVfs::Op::Write, nth, jet::IoError::Kind::NoSpace);
      bool failed = false;
      try {
        jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
        op(db);
      } catch (const jet::IoError& e) {
        failed = true;
        EXPECT_EQ(e.kind(), jet::IoError::Kind::NoSpace) << name << ": " << e.what();
      }
      vfs.clearFaults();
      if (!failed) {  // the operation needs fewer writes than nth
        EXPECT_GT(nth, 1u) << name << " wrote nothing";
        break;
      }
      ASSERT_EQ(vfs.contents(kDb), before) << name << " changed the file when write " << nth << " failed";
    }
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    op(db);
    EXPECT_SOUND(vfs, kDb);
    before = vfs.contents(kDb);
  }
  for (uint64_t nth = 1; nth < 200; nth += 7) {
    vfs.failNth(FaultVfs::Op::Write, nth, jet::IoError::Kind::NoSpace);
    bool failed = false;
    try {
      jet::Database::openForWriting(kDb, kPassword, vfs).compact();
    } catch (const jet::IoError&) {
      failed = true;
    }
    vfs.clearFaults();
    if (!failed) {
      EXPECT_GT(nth, 1u) << "compaction wrote nothing";
      break;
    }
    ASSERT_EQ(vfs.contents(kDb), before) << "compaction failing at write " << nth;
    ASSERT_FALSE(vfs.exists(jet::compactionCopyPath(kDb))) << "the copy stayed behind";
  }
}

// Power fails at every write or sync of an update that moves a memo to a
// chain of pages: after the reboot the next open finds the notes exactly as
// before or exactly as after, and the file sound.
TEST_F(FailingWrites, PowerLossAtAnyPointLeavesTheOldOrTheNewNotes) {
  Notes old = dumpNotes(vfs, kDb);
  Notes updated = old;
  std::u16string remark = textOfLength(12000, 5, true);
  updated.at(9).remark = remark;
  uint64_t steps = 0;  // writes and syncs of the update, counted on a copy
  {
    FaultVfs probe;
    probe.addFile(kDb, before);
    uint64_t s0 = probe.mutations();
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, probe);
    db.update(notes::kTable, 9, {{notes::kRemark, remark}});
    steps = probe.mutations() - s0;
  }
  ASSERT_GT(steps, 3u);
  size_t sawOld = 0, sawNew = 0;
  for (uint64_t point = 1; point <= steps; ++point) {
    FaultVfs disk;
    disk.addFile(kDb, before);
    disk.crashAfter(point);
    try {
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, disk);
      db.update(notes::kTable, 9, {{notes::kRemark, remark}});
    } catch (const jet::SimulatedCrash&) {
    }
    disk.reboot(FaultVfs::Unsynced::Random, point);
    { jet::Database reopened = jet::Database::openForWriting(kDb, kPassword, disk); }  // recovers
    Notes now = dumpNotes(disk, kDb);
    if (now == old) ++sawOld;
    else if (now == updated) ++sawNew;
    else ADD_FAILURE() << "power loss at point " << point << " left a mixture";
    EXPECT_SOUND(disk, kDb);
  }
  EXPECT_GT(sawOld, 0u);
  EXPECT_GT(sawNew, 0u);
}

}  // namespace
}  // namespace writer_test
