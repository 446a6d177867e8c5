// Writes into Access-made samples, tables that must refuse writes, and
// failures (password, read-only, disk full, locked) that must change nothing.
#include <gtest/gtest.h>

#include "engine/compact.h"
#include "engine/write_table.h"
#include "tests/engine/writer_fixture.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace writer_test {
namespace {

using jet::FaultVfs;
using jet::Value;
using jet::WritableDatabase;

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
  WritableDatabase db = WritableDatabase::open(kFile, std::nullopt, vfs);
  jet::TableWriter& w = db.writer(GetParam().table);
  const jet::TableDef& def = w.definition();
  std::vector<Value> templ = model.begin()->second;
  db.batch(GetParam().table, [&](jet::TableWriter& t) {
    for (int64_t id = 100; id < 700; ++id) {
      std::vector<Value> row = templ;
      row[0] = id;
      for (size_t c = 1; c < def.columns.size(); ++c)
        if (def.columns[c].type() == jet::ColumnType::Text)
          row[c] = jet::toUtf16("row " + std::to_string(id) + std::string(id % 40, '.'));
      t.insert(row);
      model[id] = row;
    }
  });
  // Update a text column of some rows, delete others, through the key index.
  size_t textColumn = 0;
  for (size_t c = 1; c < def.columns.size(); ++c)
    if (def.columns[c].type() == jet::ColumnType::Text) textColumn = c;
  ASSERT_NE(textColumn, 0u);
  db.batch(GetParam().table, [&](jet::TableWriter& t) {
    for (int64_t id = 100; id < 700; id += 5) {
      auto at = t.findByNumber(0, int32_t(id));
      ASSERT_TRUE(at);
      std::vector<Value> row = model[id];
      row[textColumn] = jet::toUtf16(std::string(size_t(def.columns[textColumn].size / 2), 'u'));
      t.update(*at, row);
      model[id] = row;
    }
    for (int64_t id = 101; id < 700; id += 3) {
      auto at = t.findByNumber(0, int32_t(id));
      ASSERT_TRUE(at);
      t.remove(*at);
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
  WritableDatabase db = WritableDatabase::open(kFile, std::nullopt, vfs);
  jet::TableWriter& w = db.writer(GetParam().table);
  std::vector<Value> row(w.definition().columns.size());
  auto expectRefused = [&](const std::function<void(jet::TableWriter&)>& work, const char* what) {
    try {
      db.batch(GetParam().table, work);
      ADD_FAILURE() << what << " was not refused";
    } catch (const jet::ReadOnlyTableError& e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().index), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(GetParam().table), std::string::npos) << e.what();
    }
  };
  expectRefused([&](jet::TableWriter& t) { t.insert(row); }, "insert");
  expectRefused([&](jet::TableWriter& t) { t.update({1, 0}, row); }, "update");
  expectRefused([&](jet::TableWriter& t) { t.remove({1, 0}); }, "delete");
  expectRefused([&](jet::TableWriter& t) { t.removeAll(); }, "delete all");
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
    WritableDatabase db = WritableDatabase::open(kDb, kPassword, vfs);
    for (int i = 0; i < 50; ++i) db.insert(notes::kTable, fieldsOf({u"c", u"t", textOfLength(i * 100, i, true)}));
    before = vfs.contents(kDb);
  }
  FaultVfs vfs;
  Bytes before;
};

TEST_F(FailingWrites, WrongPasswordOpensNothingForWriting) {
  EXPECT_THROW(WritableDatabase::open(kDb, std::string("wrong"), vfs), jet::WrongPasswordError);
  EXPECT_THROW(WritableDatabase::open(kDb, std::nullopt, vfs), jet::WrongPasswordError);
  EXPECT_THROW(jet::compactDatabase(vfs, kDb, std::string("wrong")), jet::WrongPasswordError);
  EXPECT_EQ(vfs.contents(kDb), before);
  EXPECT_FALSE(vfs.exists(jet::compactionCopyPath(kDb)));
}

TEST_F(FailingWrites, ReadOnlyFileIsReportedAsSuch) {
  vfs.setReadOnly(kDb, true);
  try {
    WritableDatabase::open(kDb, kPassword, vfs);
    ADD_FAILURE() << "a read-only file was opened for writing";
  } catch (const jet::IoError& e) {
    EXPECT_EQ(e.kind(), jet::IoError::Kind::ReadOnly) << e.what();
  }
  EXPECT_THROW(jet::compactDatabase(vfs, kDb, kPassword), jet::IoError);
  EXPECT_EQ(vfs.contents(kDb), before);
}

TEST_F(FailingWrites, SecondWriterFindsTheFileLocked) {
  WritableDatabase first = WritableDatabase::open(kDb, kPassword, vfs);
  try {
    WritableDatabase::open(kDb, kPassword, vfs);
    ADD_FAILURE() << "two writers at once";
  } catch (const jet::IoError& e) {
    EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
  }
  EXPECT_THROW(jet::compactDatabase(vfs, kDb, kPassword), jet::IoError);
  EXPECT_EQ(vfs.contents(kDb), before);
}

// The disk fills at every point of an insert, an update, a delete, a
// delete-all and a compaction in turn: each fails with NoSpace and the file
// stays byte for byte as it was, and the next attempt with space succeeds.
TEST_F(FailingWrites, DiskFullAtAnyWriteLeavesTheFileUnchanged) {
  using Op = std::function<void(WritableDatabase&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"insert", [](WritableDatabase& db) { db.insert(notes::kTable, fieldsOf({u"c", u"new", textOfLength(9000, 1, true)})); }},
      {"update", [](WritableDatabase& db) { db.update(notes::kTable, 7, {{notes::kRemark, textOfLength(20000, 2, false)}}); }},
      {"delete", [](WritableDatabase& db) { db.remove(notes::kTable, 30); }},
      {"delete all", [](WritableDatabase& db) { db.removeAll(notes::kTable); }},
  };
  for (const auto& [name, op] : ops) {
    for (uint64_t nth = 1; nth < 64; ++nth) {
      vfs.failNth(FaultVfs::Op::Write, nth, jet::IoError::Kind::NoSpace);
      bool failed = false;
      try {
        WritableDatabase db = WritableDatabase::open(kDb, kPassword, vfs);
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
    WritableDatabase db = WritableDatabase::open(kDb, kPassword, vfs);
    op(db);
    EXPECT_SOUND(vfs, kDb);
    before = vfs.contents(kDb);
  }
  for (uint64_t nth = 1; nth < 200; nth += 7) {
    vfs.failNth(FaultVfs::Op::Write, nth, jet::IoError::Kind::NoSpace);
    bool failed = false;
    try {
      jet::compactDatabase(vfs, kDb, kPassword);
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
    WritableDatabase db = WritableDatabase::open(kDb, kPassword, probe);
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
      WritableDatabase db = WritableDatabase::open(kDb, kPassword, disk);
      db.update(notes::kTable, 9, {{notes::kRemark, remark}});
    } catch (const jet::SimulatedCrash&) {
    }
    disk.reboot(FaultVfs::Unsynced::Random, point);
    { WritableDatabase reopened = WritableDatabase::open(kDb, kPassword, disk); }  // recovers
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
