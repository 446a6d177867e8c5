// The database handle (engine/database.h): the file opened once however much
// is read and written, read transactions that see what another handle
// committed before they began, and the write lock held by a write
// transaction only while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

#include "engine/database.h"
#include "engine/testing/vfs_fault.h"
#include "store/notes_schema.h"
#include "tests/engine/writer_fixture.h"

namespace notes = store::schema;

namespace writer_test {
namespace {

using jet::FaultVfs;

// The in-memory disk, counting how often each file is opened.
class OpenCountingVfs final : public jet::Vfs {
 public:
  FaultVfs disk;
  std::map<std::string, int> opens;

  std::unique_ptr<jet::File> open(const std::string& path, jet::OpenMode mode) override {
    ++opens[path];
    return disk.open(path, mode);
  }
  bool exists(const std::string& path) override { return disk.exists(path); }
  void remove(const std::string& path) override { disk.remove(path); }
  void replace(const std::string& from, const std::string& to) override { disk.replace(from, to); }
};

size_t rowsOf(const jet::Database& db) {
  size_t rows = 0;
  db.scan(db.table(notes::kTable), [&](const jet::RowView&) { return ++rows > 0; });
  return rows;
}

TEST(DatabaseHandle, OpensItsFileOnceWhateverItReadsAndWrites) {
  OpenCountingVfs vfs;
  createNotes(vfs.disk, kDb);
  vfs.opens.clear();
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    int64_t first = db.insert(notes::kTable, fieldsOf({u"c", u"t", textOfLength(9000, 1, true)}));
    db.insert(notes::kTable, fieldsOf({u"c", u"t2", u"r"}));
    ASSERT_TRUE(db.update(notes::kTable, first, {{notes::kTitle, std::u16string(u"changed")}}));
    ASSERT_TRUE(db.remove(notes::kTable, first));
    EXPECT_EQ(rowsOf(db), 1u);
    EXPECT_EQ(db.check(), std::vector<std::string>{});
  }
  EXPECT_EQ(vfs.opens[kDb], 1);
  vfs.opens.clear();
  {
    jet::Database db = jet::Database::open(kDb, kPassword, vfs);
    EXPECT_EQ(rowsOf(db), 1u);
  }
  EXPECT_EQ(vfs.opens[kDb], 1);
}

TEST(DatabaseHandle, AReadSeesWhatAnotherHandleCommittedBeforeItBegan) {
  FaultVfs vfs;
  createNotes(vfs, kDb);
  jet::Database reader = jet::Database::open(kDb, kPassword, vfs);
  jet::Database writer = jet::Database::openForWriting(kDb, kPassword, vfs);
  const jet::TableDef& table = reader.table(notes::kTable);
  ASSERT_EQ(rowsOf(reader), 0u);
  const uint64_t sizeBefore = vfs.contents(kDb).size();

  // Enough long notes to add pages: the reader must take the new length.
  inOneTransaction(writer, [&](jet::WriteTransaction& t) {
    for (int i = 0; i < 300; ++i) {
      std::vector<jet::Value> row =
          jet::WriteTransaction::rowFromFields(t.table(notes::kTable), fieldsOf({u"c", u"t", textOfLength(3000, i, true)}));
      t.insertRow(notes::kTable, row);
    }
  });
  ASSERT_GT(vfs.contents(kDb).size(), sizeBefore + 100 * 4096);
  {
    jet::ReadTransaction reading = reader.read();
    EXPECT_EQ(&reading.table(notes::kTable), &table) << "a definition handed out stays where it is";
    EXPECT_EQ(table.rowCount, 300u) << "and is read afresh as a transaction begins";
    size_t rows = 0;
    reading.scan(table, [&](const jet::RowView& row) {
      EXPECT_EQ(std::get<std::u16string>(row.value(3)).size(), 3000u);
      return ++rows > 0;
    });
    EXPECT_EQ(rows, 300u);
  }
  writer.removeAll(notes::kTable);
  EXPECT_EQ(rowsOf(reader), 0u);
  EXPECT_EQ(reader.table(notes::kTable).rowCount, 0u);
}

TEST(DatabaseHandle, AWriteTransactionHoldsTheLockOnlyWhileItRuns) {
  FaultVfs vfs;
  createNotes(vfs, kDb);
  jet::Database first = jet::Database::openForWriting(kDb, kPassword, vfs);
  jet::Database second = jet::Database::openForWriting(kDb, kPassword, vfs);
  {
    jet::WriteTransaction writing = first.write();
    writing.insert(notes::kTable, fieldsOf({u"c", u"first", u"r"}));
    try {
      second.insert(notes::kTable, fieldsOf({u"c", u"second", u"r"}));
      ADD_FAILURE() << "two write transactions at once";
    } catch (const jet::IoError& e) {
      EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
    }
    EXPECT_EQ(rowsOf(second), 0u) << "reading goes on, and sees nothing uncommitted";
    EXPECT_THROW(first.read(), std::logic_error) << "one transaction at a time per handle";
    writing.commit();
  }
  EXPECT_EQ(second.insert(notes::kTable, fieldsOf({u"c", u"second", u"r"})), 2);
  EXPECT_EQ(rowsOf(first), 2u);
  // A transaction ended without commit() leaves nothing behind, lock included.
  const Bytes before = vfs.contents(kDb);
  {
    jet::WriteTransaction abandoned = first.write();
    abandoned.removeAll(notes::kTable);
  }
  EXPECT_EQ(vfs.contents(kDb), before);
  EXPECT_EQ(second.insert(notes::kTable, fieldsOf({u"c", u"third", u"r"})), 3);
  EXPECT_SOUND(vfs, kDb);
}

// The same on the system's files, whose lock is a real one (a byte-range lock
// on Windows, an open-file-description lock elsewhere), taken and given back.
TEST(DatabaseHandle, OnRealFilesTooOnlyAWriteTransactionLocksOutOtherWriters) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("notabix-handle-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string path = (dir / "_.udb").string();
  createNotes(jet::Vfs::platform(), path);
  {
    jet::Database first = jet::Database::openForWriting(path, kPassword);
    jet::Database second = jet::Database::openForWriting(path, kPassword);
    for (int round = 0; round < 2; ++round) {
      jet::WriteTransaction writing = first.write();
      writing.insert(notes::kTable, fieldsOf({u"c", u"first", u"r"}));
      try {
        second.write();
        ADD_FAILURE() << "two write transactions at once";
      } catch (const jet::IoError& e) {
        EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
      }
      writing.commit();
      second.insert(notes::kTable, fieldsOf({u"c", u"second", u"r"}));
    }
    EXPECT_EQ(rowsOf(first), 4u);
    EXPECT_EQ(first.check(), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(path + "-journal")) << "the last handle to close removes the finished journal";
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace writer_test
