// The database handle (engine/database.h): the file opened once however much
// is read and written, read transactions that see what another handle
// committed before they began, and the write lock held by a write
// transaction only while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/database.h"
#include "engine/pager/testing/vfs_fault.h"
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tests/engine/stepped_vfs.h"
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

  std::unique_ptr<jet::File> open(const std::string& path, jet::OpenMode mode,
                                  jet::Removal removal = jet::Removal::Refused) override {
    ++opens[path];
    return disk.open(path, mode, removal);
  }
  bool exists(const std::string& path) override { return disk.exists(path); }
  void remove(const std::string& path) override { disk.remove(path); }
  void replace(const std::string& from, const std::string& to) override { disk.replace(from, to); }
};

// A handle for writing that waits `busy` for another writer (one thread
// cannot wait for itself, so the single-threaded tests wait briefly).
jet::Database openWriter(const std::string& path, jet::Vfs& vfs, std::chrono::milliseconds busy) {
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.busyTimeout = busy;
  return jet::Database::open(path, kPassword, vfs, options);
}

// A folder of its own on the system's disk, removed at the end.
struct RealFolder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("notabix-handle-" + std::to_string(std::random_device{}()));
  RealFolder() { std::filesystem::create_directories(dir); }
  ~RealFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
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
  jet::Database second = openWriter(kDb, vfs, std::chrono::milliseconds{50});
  {
    jet::WriteTransaction writing = first.write();
    writing.insert(notes::kTable, fieldsOf({u"c", u"first", u"r"}));
    try {
      second.insert(notes::kTable, fieldsOf({u"c", u"second", u"r"}));
      ADD_FAILURE() << "two write transactions at once";
    } catch (const jet::IoError& e) {
      EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
      EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos) << e.what();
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
    jet::Database second = openWriter(path, jet::Vfs::platform(), std::chrono::milliseconds{50});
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

// A writer that finds another's transaction under way waits for it to end
// (for at most the busy timeout) and then does its work; one that would have
// to wait longer is told the file is in use, and changes nothing.
TEST(DatabaseHandle, AWriterWaitsForAnotherWritersTransactionWithinTheTimeout) {
  struct Case {
    const char* name;
    std::chrono::milliseconds busy;
    bool succeeds;
  };
  for (const Case& c : {Case{"waits and succeeds", jet::kBusyTimeout, true},
                        Case{"gives up after its timeout", std::chrono::milliseconds{150}, false}}) {
    SCOPED_TRACE(c.name);
    RealFolder folder;
    const std::string path = (folder.dir / "_.udb").string();
    createNotes(jet::Vfs::platform(), path);
    {
      jet::Database db = jet::Database::openForWriting(path, kPassword);
      db.insert(notes::kTable, fieldsOf({u"c", u"t", u"before"}));
    }
    jet::Database holder = jet::Database::openForWriting(path, kPassword);
    jet::WriteTransaction longWrite = holder.write();
    longWrite.insert(notes::kTable, fieldsOf({u"c", u"long", u"write"}));
    std::string failure;
    bool updated = false;
    std::thread other([&] {
      try {
        jet::Database db = openWriter(path, jet::Vfs::platform(), c.busy);
        updated = db.update(notes::kTable, 1, {{notes::kRemark, jet::Value(std::u16string(u"after"))}});
      } catch (const jet::IoError& e) {
        failure = e.what();
        EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
      }
    });
    // The long write outlasts the short timeout several times over, and
    // stays well inside the default one.
    std::this_thread::sleep_for(std::chrono::milliseconds{800});
    longWrite.commit();
    other.join();
    Notes notes = dumpNotes(jet::Vfs::platform(), path);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes.at(2).title, u"long") << "the long write is kept either way";
    if (c.succeeds) {
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(updated);
      EXPECT_EQ(notes.at(1).remark, u"after");
    } else {
      EXPECT_NE(failure.find("in use by another program"), std::string::npos) << failure;
      EXPECT_EQ(notes.at(1).remark, u"before") << "a writer that gave up changed nothing";
    }
    EXPECT_EQ(jet::Database::open(path, kPassword).check(), std::vector<std::string>{});
  }
}

// An export never takes the write lock (not even for a moment as it opens or
// closes), so an update started at any step of it succeeds: it waits, at
// most, for the export's read to end.
TEST(DatabaseHandle, AnUpdateBesideAnExportAtAnyStepSucceeds) {
  RealFolder folder;
  const std::string path = (folder.dir / "_.udb").string();
  createNotes(jet::Vfs::platform(), path);
  {
    jet::Database db = jet::Database::openForWriting(path, kPassword);
    for (int i = 0; i < 30; ++i) db.insert(notes::kTable, fieldsOf({u"c", u"t", textOfLength(i * 211 % 3000, i, true)}));
  }
  engine_test::SteppedVfs stepped(jet::Vfs::platform());
  auto exportThrough = [&] { return store::NoteStore::open(path, kPassword, {}, stepped).exportCsv(); };
  size_t steps = 0;
  stepped.onStep = [&] { ++steps; };
  const std::string expected = exportThrough();
  const size_t total = steps;
  ASSERT_GT(total, 5u);
  for (size_t at = 1; at <= total; ++at) {
    SCOPED_TRACE("update started at step " + std::to_string(at) + " of " + std::to_string(total));
    size_t step = 0;
    std::string failure = "never ran";
    std::thread updater;
    stepped.onStep = [&] {
      if (++step != at) return;
      updater = std::thread([&] {
        try {
          jet::Database db = jet::Database::openForWriting(path, kPassword);
          failure = db.update(notes::kTable, 1, {{notes::kTitle, jet::Value(std::u16string(u"t"))}}) ? "" : "note 1 is gone";
        } catch (const std::exception& e) {
          failure = e.what();
        }
      });
      // Let the update reach the file while the export is at this step.
      std::this_thread::sleep_for(std::chrono::milliseconds{20});
    };
    EXPECT_EQ(exportThrough(), expected);
    if (updater.joinable()) updater.join();
    EXPECT_EQ(failure, "");
  }
  stepped.onStep = nullptr;
}

}  // namespace
}  // namespace writer_test
