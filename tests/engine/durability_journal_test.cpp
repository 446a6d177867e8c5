// Journals found beside a notes database: a hot one from an interrupted insert
// is undone; one that is cut short, fails its checksum or belongs to another
// database (or to another state of this one) is never applied nor deleted:
// it is kept aside and reported, and the notes read are exactly the ones in
// the file. Opened for writing, the database then takes the next change as
// usual. notabix-db says on standard error what was done.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <iostream>

#include "engine/jet_format.h"
#include "engine/pager/pager.h"
#include "tools/notabix-db/command.h"

#include "tests/engine/durability_fixture.h"
#include "store/notes_schema.h"
#include "tests/engine/told_notices.h"

namespace notes = store::schema;

namespace durability_test {
namespace {

using jet::FaultVfs;

void insertChainedNote(FaultVfs& vfs) {
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  db.insert(notes::kTable, noteFields(500, 9000));
}

// The files a power loss left in the middle of an insert of a chained memo:
// the database partly written (neither as before nor as after the insert)
// and its journal hot.
struct Interrupted {
  Bytes before, database, journal;
};

Interrupted interrupted(const Bytes& before, const std::function<void(FaultVfs&)>& change) {
  uint64_t total = 0;
  Bytes after;
  {
    FaultVfs vfs;
    vfs.addFile(kDb, before);
    change(vfs);
    total = vfs.mutations();
    after = vfs.contents(kDb);
  }
  for (uint64_t point = total; point > 0; --point) {
    FaultVfs vfs;
    vfs.addFile(kDb, before);
    vfs.crashAfter(point);
    try {
      change(vfs);
    } catch (const jet::SimulatedCrash&) {
    }
    vfs.reboot(FaultVfs::Unsynced::Keep);
    const Bytes database = vfs.contents(kDb);
    if (database != before && database != after && journalCouldUndo(vfs)) return {before, database, vfs.contents(kJournal)};
  }
  throw std::runtime_error("no crash point leaves a hot journal");
}

Interrupted interruptedInsert(const Bytes& before) { return interrupted(before, insertChainedNote); }

void updateRemark(FaultVfs& vfs, int64_t note, size_t length, uint32_t seed) {
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  ASSERT_TRUE(db.update(notes::kTable, note, {{notes::kRemark, memoOf(length, seed)}}));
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
  const std::vector<std::string> told = notice_log::messages(db.takeNotices());
  EXPECT_TRUE(mentions(told, "undone")) << ::testing::PrintToString(told);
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
  ASSERT_TRUE(db.takeNotices().empty());
  {
    // The other program's interrupted insert: pages half written in place,
    // its journal hot beside them.
    std::unique_ptr<jet::File> file = vfs.open(kDb, jet::OpenMode::ReadWrite);
    file->write(0, hot.database.data(), hot.database.size());
    file->truncate(hot.database.size());
  }
  vfs.addFile(kJournal, hot.journal);

  db.insert(notes::kTable, noteFields(600, 30));
  const std::vector<std::string> told = notice_log::messages(db.takeNotices());
  EXPECT_TRUE(mentions(told, "undone")) << ::testing::PrintToString(told);
  FaultVfs expected;
  expected.addFile(kDb, hot.before);
  jet::Database::openForWriting(kDb, kPassword, expected).insert(notes::kTable, noteFields(600, 30));
  EXPECT_EQ(recordsOf(vfs), recordsOf(expected));
  EXPECT_FALSE(journalCouldUndo(vfs));
  EXPECT_EQ(db.check(), std::vector<std::string>{});
}

// A damaged or foreign journal is never applied: the file as it is holds
// every note. It is evidence, so it is kept aside, never deleted, and the
// warning says where.
TEST_F(DurabilityJournal, ADamagedOrForeignJournalIsNeverAppliedButKeptAsideAndReported) {
  // Page number, original content, a hash per 512-byte sector, checksum.
  const size_t record = 4 + 4096 + 4096 / 512 * 8 + 8;
  struct Case {
    const char* name;
    std::function<Bytes()> database;  // beside which the journal is found
    std::function<void(Bytes&)> damage;
    const char* reported;
    const char* keptAs;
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
      {"cut inside the header", [&] { return hot.before; }, [](Bytes& j) { j.resize(200); }, "damaged", "damaged"},
      {"cut inside a record", [&] { return hot.before; }, [&](Bytes& j) { j.resize(512 + record + record / 3); },
       "damaged", "damaged"},
      {"a record's checksum fails", [&] { return hot.before; }, [&](Bytes& j) { j[512 + 4 + 1000] ^= 0x20; },
       "damaged", "damaged"},
      {"the header's checksum fails", [&] { return hot.before; }, [](Bytes& j) { j[20] ^= 0x01; }, "damaged",
       "damaged"},
      {"another notes database", another, [](Bytes&) {}, "does not belong", "foreign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes database = c.database();
    Bytes journal = hot.journal;
    c.damage(journal);
    FaultVfs reference;
    reference.addFile(kDb, database);
    const Records stored = recordsOf(reference);

    // A reader: the file as it is, the journal kept aside, and a warning that
    // says why and where.
    const std::string kept = kJournal + "." + c.keptAs + "-1";
    FaultVfs vfs;
    vfs.addFile(kDb, database);
    vfs.addFile(kJournal, journal);
    {
      jet::Database db = jet::Database::open(kDb, kPassword, vfs);
      const std::vector<jet::Notice> notices = db.takeNotices();
      const std::vector<std::string> told = notice_log::messages(notices);
      EXPECT_TRUE(mentions(told, c.reported)) << ::testing::PrintToString(told);
      EXPECT_TRUE(mentions(told, kJournal)) << "the warning names the journal";
      EXPECT_TRUE(mentions(told, kept)) << "and where it was kept";
      EXPECT_EQ(notice_log::keptJournals(notices), std::vector<std::string>{kept});
      EXPECT_TRUE(db.takeNotices().empty()) << "each notice is handed out once";
    }
    EXPECT_EQ(vfs.contents(kDb), database) << "the journal must not be applied";
    EXPECT_FALSE(vfs.exists(kJournal)) << "no later open may find it in its place";
    ASSERT_TRUE(vfs.exists(kept)) << "a journal that could not be applied is never deleted";
    EXPECT_EQ(vfs.contents(kept), journal);
    EXPECT_EQ(recordsOf(vfs), stored);

    // A second one found later goes beside the first, which stays as it was.
    vfs.addFile(kJournal, journal);
    jet::Database::open(kDb, kPassword, vfs);
    EXPECT_EQ(vfs.contents(kept), journal);
    EXPECT_EQ(vfs.contents(kJournal + "." + c.keptAs + "-2"), journal);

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
    jet::Pager pager = jet::Pager::open(writerVfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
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
    const std::vector<std::string> told = notice_log::messages(db.takeNotices());
    ASSERT_EQ(told.size(), 1u) << "the writer's open must pass on what the journal check found";
    EXPECT_NE(told[0].find(c.reported), std::string::npos) << told[0];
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
  const std::vector<std::string> told = notice_log::messages(db.takeNotices());
  EXPECT_EQ(vfs.contents(kDb), backup) << ::testing::PrintToString(told);
  EXPECT_TRUE(mentions(told, "does not belong"));
}

// The journal of an interrupted insert damaged after it was written (a bit
// flipped on the disk, the file cut short by a copy), beside the half-written
// database it alone could have undone. Nothing may be applied or deleted in
// silence: the journal is kept aside, notabix-db says so on standard error
// whatever else it does, and check counts it as a fault.
TEST_F(DurabilityJournal, AHotJournalThatCannotBeAppliedIsKeptAndSaidLoudly) {
  const size_t record = 4 + 4096 + 4096 / 512 * 8 + 8;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"one bit flipped in a record", [&](Bytes& j) { j[512 + record + 2000] ^= 0x04; }},
      {"cut short after the first record", [&](Bytes& j) { j.resize(512 + record); }},
  };
  for (const Case& c : cases) {
    for (const char* command : {"export", "check"}) {
      SCOPED_TRACE(std::string(c.name) + ", notabix-db " + command);
      ScratchDir dir("journal");
      const std::string path = (dir.path() / "_.udb").string();
      const std::string journalPath = jet::journal::pathFor(path);
      Bytes journal = hot.journal;
      c.damage(journal);
      writeFile(path, hot.database);
      writeFile(journalPath, journal);

      std::ostringstream out, err;
      const int exitCode =
          notabix_db::runCommand(*notabix_db::findCommand(command), {path, "--password", kPassword}, out, err);
      const std::string kept = journalPath + ".damaged-1";
      EXPECT_NE(err.str().find("notabix-db " + std::string(command) + ": warning: "), std::string::npos) << err.str();
      EXPECT_NE(err.str().find("damaged"), std::string::npos) << err.str();
      EXPECT_NE(err.str().find(kept), std::string::npos) << "stderr names where the journal is: " << err.str();
      ASSERT_TRUE(fs::exists(kept)) << "the journal is evidence: never deleted";
      EXPECT_TRUE(readFile(kept) == journal);
      EXPECT_FALSE(fs::exists(journalPath));
      EXPECT_TRUE(readFile(path) == hot.database) << "nothing was applied";
      if (std::string(command) == "check") {
        EXPECT_EQ(exitCode, notabix_db::kExitFailure);
        EXPECT_NE(out.str().find("kept as"), std::string::npos) << out.str();
      }
    }
  }
}

// A journal of this very database from an earlier commit (a backup or a sync
// folder put it back) whose pages later commits left alone: every test of
// identity passes, but the database already holds that commit's whole result,
// so nothing is undone and the later commits stay.
TEST_F(DurabilityJournal, AStaleJournalPutBackAfterLaterCommitsUndoesNothing) {
  // The interrupted insert's journal; the insert done again to the end; then
  // a later commit that changes a page the insert did not touch (a byte of
  // free space, so that the notes read stay the same).
  const jet::journal::Contents stale = [&] {
    FaultVfs vfs;
    vfs.addFile(kJournal, hot.journal);
    return jet::journal::read(*vfs.open(kJournal, jet::OpenMode::ReadOnly));
  }();
  ASSERT_EQ(stale.state, jet::journal::Contents::State::Hot);
  FaultVfs laterVfs;
  laterVfs.addFile(kDb, hot.before);
  insertChainedNote(laterVfs);
  const Bytes afterInsert = laterVfs.contents(kDb);
  std::set<uint32_t> journaled = {stale.header.anchorPage};
  for (const jet::journal::Record& r : stale.records) journaled.insert(r.pageNumber);
  {
    jet::Pager pager = jet::Pager::open(laterVfs, kDb, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
    jet::Transaction t(pager);
    bool changed = false;
    for (uint32_t p = 1; p < stale.header.originalSize / 4096 && !changed; ++p) {
      if (journaled.count(p) || (*pager.get(p))[0] != jet::kPageTypeData) continue;
      const size_t middle = 2048;
      if ((*pager.get(p))[middle] != 0) continue;
      t.modify(p)[middle] = 0x5A;
      changed = true;
    }
    ASSERT_TRUE(changed) << "no data page with free space outside the journal";
    t.commit();
  }
  const Bytes later = laterVfs.contents(kDb);
  ASSERT_NE(later, afterInsert);
  ASSERT_EQ(recordsOf(laterVfs).size(), 25u);

  // Every test of identity passes: the later commit left the journal's pages
  // and its anchor alone, and the size is the one it recorded.
  FaultVfs vfs;
  vfs.addFile(kDb, later);
  vfs.addFile(kJournal, hot.journal);
  ASSERT_EQ(later.size(), stale.header.finalSize);
  for (const jet::journal::Record& r : stale.records)
    ASSERT_TRUE(jet::journal::sectorsMatch(r, later.data() + size_t{r.pageNumber} * 4096, stale.header.salt))
        << "page " << r.pageNumber;

  std::vector<std::string> told;
  {
    jet::Database db = jet::Database::open(kDb, kPassword, vfs);
    told = notice_log::messages(db.takeNotices());
  }
  EXPECT_EQ(vfs.contents(kDb), later) << "a committed change was undone: " << ::testing::PrintToString(told);
  EXPECT_TRUE(mentions(told, "written in full")) << ::testing::PrintToString(told);
  EXPECT_FALSE(journalCouldUndo(vfs));
}

}  // namespace
}  // namespace durability_test
