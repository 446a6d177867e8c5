// Journals found beside a notes database: a hot one from an interrupted insert
// is undone; one that is cut short, fails its checksum or belongs to another
// database is never applied, is removed and is reported, and the notes read
// are exactly the ones in the file. Opened for writing, the database then
// takes the next change as usual.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/durability_fixture.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace durability_test {
namespace {

using jet::FaultVfs;

void insertChainedNote(FaultVfs& vfs) {
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  db.insert(notes::kTable, noteFields(500, 9000));
}

// The files a power loss left in the middle of an insert of a chained memo:
// the database partly written and its journal hot.
struct Interrupted {
  Bytes before, database, journal;
};

Interrupted interruptedInsert(const Bytes& before) {
  uint64_t total = 0;
  {
    FaultVfs vfs;
    vfs.addFile(kDb, before);
    insertChainedNote(vfs);
    total = vfs.mutations();
  }
  for (uint64_t point = total; point > 0; --point) {
    FaultVfs vfs;
    vfs.addFile(kDb, before);
    vfs.crashAfter(point);
    try {
      insertChainedNote(vfs);
    } catch (const jet::SimulatedCrash&) {
    }
    vfs.reboot(FaultVfs::Unsynced::Keep);
    if (vfs.contents(kDb) != before && journalCouldUndo(vfs)) return {before, vfs.contents(kDb), vfs.contents(kJournal)};
  }
  throw std::runtime_error("no crash point leaves a hot journal");
}

bool mentions(const std::vector<std::string>& texts, const std::string& fragment) {
  for (const std::string& t : texts)
    if (t.find(fragment) != std::string::npos) return true;
  return false;
}

class DurabilityJournal : public ::testing::Test {
 protected:
  void SetUp() override { hot = interruptedInsert(notesDatabase(24)); }
  Interrupted hot;
};

TEST_F(DurabilityJournal, AHotJournalIsUndoneBeforeTheNotesAreRead) {
  FaultVfs expected;
  expected.addFile(kDb, hot.before);
  FaultVfs vfs;
  vfs.addFile(kDb, hot.database);
  vfs.addFile(kJournal, hot.journal);
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  EXPECT_TRUE(mentions(db.warnings(), "undone")) << ::testing::PrintToString(db.warnings());
  EXPECT_EQ(recordsOf(vfs), recordsOf(expected));
  EXPECT_EQ(vfs.contents(kDb), hot.before);
}

// A handle kept open (the program's) finds, as its next write begins, that
// another program crashed in the middle of a change since: that change is
// undone before anything is written, and the handle says so.
TEST_F(DurabilityJournal, AWriteFirstUndoesWhatAnotherWriterLeftHalfDone) {
  FaultVfs vfs;
  vfs.addFile(kDb, hot.before);
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  ASSERT_TRUE(db.warnings().empty());
  {
    // The other program's interrupted insert: pages half written in place,
    // its journal hot beside them.
    std::unique_ptr<jet::File> file = vfs.open(kDb, jet::OpenMode::ReadWrite);
    file->write(0, hot.database.data(), hot.database.size());
    file->truncate(hot.database.size());
  }
  vfs.addFile(kJournal, hot.journal);

  db.insert(notes::kTable, noteFields(600, 30));
  EXPECT_TRUE(mentions(db.warnings(), "undone")) << ::testing::PrintToString(db.warnings());
  FaultVfs expected;
  expected.addFile(kDb, hot.before);
  jet::Database::openForWriting(kDb, kPassword, expected).insert(notes::kTable, noteFields(600, 30));
  EXPECT_EQ(recordsOf(vfs), recordsOf(expected));
  EXPECT_FALSE(journalCouldUndo(vfs));
  EXPECT_EQ(db.check(), std::vector<std::string>{});
}

// A journal is written whole and flushed before the database is touched, so a
// damaged one comes with an untouched database: it is ignored, and the file
// as it is holds every note.
TEST_F(DurabilityJournal, ADamagedOrForeignJournalIsIgnoredRemovedAndReported) {
  // Page number, original content, a hash per 512-byte sector, checksum.
  const size_t record = 4 + 4096 + 4096 / 512 * 8 + 8;
  struct Case {
    const char* name;
    std::function<Bytes()> database;  // beside which the journal is found
    std::function<void(Bytes&)> damage;
    const char* reported;
  };
  // A database of its own: other notes, another creation date, same size.
  auto another = [] {
    FaultVfs vfs;
    jet::CreateOptions options;
    options.password = kPassword;
    options.creationDate = 40000.5;
    options.durability = jet::Durability::None;
    jet::createDatabase(vfs, kDb, notes::notesTable(), options);
    {
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs, jet::Durability::None);
      for (uint32_t n = 1; n <= 24; ++n) db.insert(notes::kTable, noteFields(n + 900, n % 4 == 2 ? 9000 : 30));
    }
    return vfs.contents(kDb);
  };
  const std::vector<Case> cases = {
      {"cut inside the header", [&] { return hot.before; }, [](Bytes& j) { j.resize(200); }, "damaged"},
      {"cut inside a record", [&] { return hot.before; }, [&](Bytes& j) { j.resize(512 + record + record / 3); },
       "damaged"},
      {"a record's checksum fails", [&] { return hot.before; }, [&](Bytes& j) { j[512 + 4 + 1000] ^= 0x20; },
       "damaged"},
      {"the header's checksum fails", [&] { return hot.before; }, [](Bytes& j) { j[20] ^= 0x01; }, "damaged"},
      {"another notes database", another, [](Bytes&) {}, "does not belong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes database = c.database();
    Bytes journal = hot.journal;
    c.damage(journal);
    FaultVfs reference;
    reference.addFile(kDb, database);
    const Records stored = recordsOf(reference);

    // A reader: the file as it is, the journal gone, and a warning that says why.
    FaultVfs vfs;
    vfs.addFile(kDb, database);
    vfs.addFile(kJournal, journal);
    {
      jet::Database db = jet::Database::open(kDb, kPassword, vfs);
      const std::vector<std::string>& told = db.warnings();
      EXPECT_TRUE(mentions(told, c.reported)) << ::testing::PrintToString(told);
      EXPECT_TRUE(mentions(told, kJournal)) << "the warning names the journal";
    }
    EXPECT_EQ(vfs.contents(kDb), database) << "the journal must not be applied";
    EXPECT_FALSE(vfs.exists(kJournal));
    EXPECT_EQ(recordsOf(vfs), stored);

    // A writer on the same files takes the next note and loses none.
    FaultVfs writerVfs;
    writerVfs.addFile(kDb, database);
    writerVfs.addFile(kJournal, journal);
    {
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, writerVfs);
      db.insert(notes::kTable, noteFields(777, 30));
    }
    Records after = recordsOf(writerVfs);
    ASSERT_EQ(after.size(), stored.size() + 1);
    for (const auto& [number, note] : stored) EXPECT_EQ(after.at(number), note) << "note " << number;
    jet::Pager pager = jet::Pager::open(writerVfs, kDb, jet::OpenMode::ReadOnly);
    EXPECT_TRUE(jet::checkDatabase(pager).empty());
  }
}

// A program opening the database for writing is told, as a reader is, that a
// change was undone or a damaged journal thrown away.
TEST_F(DurabilityJournal, AWriterIsToldWhatHappenedToTheJournal) {
  Bytes damaged = hot.journal;
  damaged[20] ^= 0x01;
  struct Case {
    const Bytes& database;
    const Bytes& journal;
    const char* reported;
  };
  for (const Case& c : {Case{hot.database, hot.journal, "undone"}, Case{hot.before, damaged, "damaged"}}) {
    SCOPED_TRACE(c.reported);
    FaultVfs vfs;
    vfs.addFile(kDb, c.database);
    vfs.addFile(kJournal, c.journal);
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    ASSERT_EQ(db.warnings().size(), 1u) << "the writer's open must pass on what the journal check found";
    EXPECT_NE(db.warnings()[0].find(c.reported), std::string::npos) << db.warnings()[0];
    EXPECT_EQ(vfs.contents(kDb), hot.before);
  }
}

// A journal left beside an older copy of the same database (a backup put back
// after a crash) whose size and header page are those the journal recorded:
// applying it would give the copy pages of a later version, neither the copy
// nor the database the journal came from. It must be left unapplied.
TEST_F(DurabilityJournal, AJournalBesideAnOlderCopyOfTheDatabaseIsNotApplied) {
  const Bytes backup = notesDatabase(24);
  FaultVfs later;
  later.addFile(kDb, backup);
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, later);
    db.update(notes::kTable, 4, {{notes::kRemark, memoOf(20, 99)}});  // in place: same size
    db.update(notes::kTable, 8, {{notes::kRemark, memoOf(20, 98)}});
  }
  const Interrupted crash = interruptedInsert(later.contents(kDb));
  ASSERT_EQ(crash.before.size(), backup.size());
  FaultVfs vfs;
  vfs.addFile(kDb, backup);
  vfs.addFile(kJournal, crash.journal);
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  EXPECT_EQ(vfs.contents(kDb), backup) << ::testing::PrintToString(db.warnings());
  EXPECT_TRUE(mentions(db.warnings(), "does not belong"));
}

}  // namespace
}  // namespace durability_test
