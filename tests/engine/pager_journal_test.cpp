// Journals found at open: a hot one is rolled back (or, when its change had
// been written in full, retired); a damaged, foreign or orphaned one is never
// applied nor deleted, but kept aside and reported; a reader that cannot roll
// back refuses to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include "engine/pager/journal.h"
#include "engine/pager/pager.h"
#include "engine/pager/testing/vfs_fault.h"
#include "tests/engine/pager_fixture.h"

namespace {

using namespace pager_test;
using jet::FaultVfs;
using jet::IoError;
using jet::OpenMode;
using jet::Pager;
using jet::SimulatedCrash;
using jet::Transaction;

// A database whose last commit was cut short by a power loss after its
// pages were written but before they were flushed, and the hot journal that
// undoes it.
struct HotJournal {
  Bytes before;
  Bytes after;     // the transaction fully written
  Bytes database;  // as the crash left it: page 3's write lost, the others kept
  Bytes journal;
};

void theTransaction(Pager& pager) {
  Transaction t(pager);
  fillPage(t.modify(1).data(), 1, 7);
  fillPage(t.modify(3).data(), 3, 7);
  fillPage(t.modify(t.append()).data(), 6, 7);
  t.commit();
}

HotJournal makeHotJournal(uint32_t tag = 0) {
  HotJournal hot;
  hot.before = makeDatabase(6, tag);
  uint64_t commitEnd = 0;
  {
    FaultVfs vfs;
    vfs.addFile(kDb, hot.before);
    Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    theTransaction(pager);
    commitEnd = vfs.mutations();
  }
  // The last two mutations of a commit zero the journal's header and sync
  // it; crash just before them.
  FaultVfs vfs;
  vfs.addFile(kDb, hot.before);
  vfs.crashAfter(commitEnd - 2);
  try {
    Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    theTransaction(pager);
  } catch (const SimulatedCrash&) {
  }
  vfs.reboot(FaultVfs::Unsynced::Keep);
  hot.after = vfs.contents(kDb);
  hot.journal = vfs.contents(kJournal);
  hot.database = hot.after;
  std::copy(hot.before.begin() + 3 * kPageSize, hot.before.begin() + 4 * kPageSize,
            hot.database.begin() + 3 * kPageSize);
  return hot;
}

class PagerJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    hot = makeHotJournal();
    ASSERT_EQ(hot.database.size(), 7u * kPageSize);
    ASSERT_NE(pageOf(hot.database, 1), pageOf(hot.before, 1));
  }
  HotJournal hot;
};

TEST_F(PagerJournal, AHotJournalIsRolledBackAndReported) {
  FaultVfs vfs;
  vfs.addFile(kDb, hot.database);
  vfs.addFile(kJournal, hot.journal);
  notice_log::Notices told;
  Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, toldTo(told));
  EXPECT_EQ(vfs.contents(kDb), hot.before);
  EXPECT_EQ(pager.pageCount(), 6u);
  EXPECT_FALSE(vfs.exists(kJournal));
  ASSERT_EQ(told.all.size(), 1u);
  EXPECT_EQ(told.all[0].kind, jet::Notice::Kind::JournalUndone);
  const std::string& message = told.all[0].message;
  EXPECT_NE(message.find("undone"), std::string::npos) << message;
  EXPECT_NE(message.find(kDb), std::string::npos) << "the message names the database: " << message;
}

struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
};

// With every page of the transaction in place, there is nothing to undo: the
// change is kept (a stale journal of an earlier commit, put back, looks the
// same and must not undo it).
TEST_F(PagerJournal, AJournalWhoseChangeIsWholeInTheFileUndoesNothing) {
  FaultVfs vfs;
  vfs.addFile(kDb, hot.after);
  vfs.addFile(kJournal, hot.journal);
  notice_log::Notices told;
  Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, toldTo(told));
  EXPECT_EQ(vfs.contents(kDb), hot.after);
  EXPECT_EQ(pager.pageCount(), 7u);
  EXPECT_FALSE(vfs.exists(kJournal));
  ASSERT_EQ(told.all.size(), 1u);
  EXPECT_NE(told.all[0].message.find("written in full"), std::string::npos) << told.all[0].message;
  // The appended page counts: with it not (yet) written, the change is undone.
  Bytes appendedMissing = hot.after;
  std::fill(appendedMissing.begin() + 6 * kPageSize, appendedMissing.end(), 0);
  FaultVfs other;
  other.addFile(kDb, appendedMissing);
  other.addFile(kJournal, hot.journal);
  Pager undone = Pager::open(other, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
  EXPECT_EQ(other.contents(kDb), hot.before);
}

TEST_F(PagerJournal, ADamagedJournalIsNeverAppliedButKeptAsideAndReported) {
  const size_t record = 4 + kPageSize + 8 * (kPageSize / 512) + 8;
  const std::vector<Damage> damages = {
      {"cut inside the header", [](Bytes& j) { j.resize(100); }},
      {"cut inside the first record", [&](Bytes& j) { j.resize(512 + record / 2); }},
      {"last byte missing", [](Bytes& j) { j.pop_back(); }},
      {"header checksum wrong", [](Bytes& j) { j[30] ^= 0x01; }},
      {"record content changed", [&](Bytes& j) { j[512 + record + 100] ^= 0x80; }},
      {"record page number changed", [&](Bytes& j) { j[512 + record] ^= 0x02; }},
      {"foreign signature", [](Bytes& j) { std::memcpy(j.data(), "NOTAJRNL", 8); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    Bytes journal = hot.journal;
    damage.apply(journal);
    FaultVfs vfs;
    vfs.addFile(kDb, hot.database);
    vfs.addFile(kJournal, journal);
    notice_log::Notices told;
    Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, toldTo(told));
    EXPECT_EQ(vfs.contents(kDb), hot.database) << "a damaged journal must not be applied";
    EXPECT_FALSE(vfs.exists(kJournal));
    ASSERT_TRUE(vfs.exists(kJournal + ".damaged-1")) << "nor deleted";
    EXPECT_EQ(vfs.contents(kJournal + ".damaged-1"), journal);
    EXPECT_EQ(told.keptJournals(), std::vector<std::string>{kJournal + ".damaged-1"});
    ASSERT_EQ(told.all.size(), 1u);
    EXPECT_NE(told.all[0].message.find("damaged"), std::string::npos) << told.all[0].message;
    EXPECT_NE(told.all[0].message.find(kJournal + ".damaged-1"), std::string::npos) << told.all[0].message;
  }
}

TEST_F(PagerJournal, AJournalOfAnotherDatabaseIsIgnoredAndReported) {
  struct Foreign {
    const char* name;
    Bytes database;
    uint32_t pageSize;
  };
  Bytes longer = hot.database;
  longer.resize(longer.size() + 4 * kPageSize, 0);
  // A copy of the same database from another time: page 0 (the anchor) and
  // the size agree, but a page the journal would restore holds neither its
  // content before nor after the interrupted change.
  Bytes otherTime = hot.before;
  fillPage(otherTime.data() + 3 * kPageSize, 3, 99);
  const std::vector<Foreign> cases = {
      {"same size, other content", makeHotJournal(5).database, kPageSize},
      {"same database at another time", otherTime, kPageSize},
      {"other size", longer, kPageSize},
      {"opened with another page size", hot.database, kPageSize / 2},
  };
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.name);
    FaultVfs vfs;
    vfs.addFile(kDb, c.database);
    vfs.addFile(kJournal, hot.journal);
    jet::PagerOptions options(kPageSize);
    options.pageSize = c.pageSize;
    notice_log::Notices told;
    Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, toldTo(told, options));
    EXPECT_EQ(vfs.contents(kDb), c.database);
    EXPECT_FALSE(vfs.exists(kJournal));
    EXPECT_EQ(vfs.contents(kJournal + ".foreign-1"), hot.journal);
    EXPECT_TRUE(contains(told.messages(), "does not belong")) << ::testing::PrintToString(told.messages());
    EXPECT_EQ(told.keptJournals(), std::vector<std::string>{kJournal + ".foreign-1"});
  }
}

TEST_F(PagerJournal, AJournalWithoutItsDatabase) {
  FaultVfs vfs;
  vfs.addFile(kJournal, hot.journal);
  // Opening the missing database fails and keeps the journal: the database
  // may only be away for a moment (renamed, on a medium not yet inserted).
  try {
    Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    FAIL() << "a missing database cannot be opened";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::NotFound);
  }
  EXPECT_THROW(Pager::open(vfs, kDb, OpenMode::ReadOnly, jet::PagerOptions(kPageSize)), IoError);
  EXPECT_EQ(vfs.contents(kJournal), hot.journal);

  // A new database in its place must not inherit it; it is kept aside.
  notice_log::Notices told;
  Pager created = Pager::open(vfs, kDb, OpenMode::Create, toldTo(told));
  EXPECT_FALSE(vfs.exists(kJournal));
  EXPECT_EQ(vfs.contents(kJournal + ".foreign-1"), hot.journal);
  EXPECT_TRUE(contains(told.messages(), "without its database"));
  EXPECT_EQ(vfs.contents(kDb).size(), 0u);
}

TEST_F(PagerJournal, AFinishedJournalIsRemovedQuietly) {
  for (const Bytes& finished : {Bytes{}, Bytes(600, 0)}) {
    SCOPED_TRACE(finished.size());
    FaultVfs vfs;
    vfs.addFile(kDb, hot.database);
    vfs.addFile(kJournal, finished);
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
      notice_log::Notices told;
      Pager pager = Pager::open(vfs, kDb, mode, toldTo(told));
      EXPECT_TRUE(told.all.empty());
      EXPECT_EQ(vfs.contents(kDb), hot.database);
    }
    EXPECT_FALSE(vfs.exists(kJournal));
  }
}

// Readers look at the journal on their way in, so it is removed or set
// aside only while no reader is in the file: a writer closing, or one
// meeting a damaged journal, waits for the reader there (busyTimeout) and
// leaves the journal as it is while the reader stays; once it has left,
// the next writer removes or sets it aside.
TEST_F(PagerJournal, AJournalIsRemovedOrSetAsideOnlyWithNoReaderInTheFile) {
  jet::PagerOptions brief(kPageSize);
  brief.busyTimeout = std::chrono::milliseconds{20};
  Bytes damaged = hot.journal;
  damaged[30] ^= 1;
  for (bool writerCloses : {true, false}) {
    SCOPED_TRACE(writerCloses ? "a writer closes" : "a writer opens beside a damaged journal");
    FaultVfs vfs;
    vfs.addFile(kDb, makeDatabase(6));
    std::optional<Pager> writer;
    if (writerCloses) {
      writer.emplace(Pager::open(vfs, kDb, OpenMode::ReadWriteUnlocked, brief));
      Transaction t(*writer);
      t.modify(2)[0] ^= 1;
      t.commit();
    }
    Pager reader = Pager::open(vfs, kDb, OpenMode::ReadOnly, brief);
    reader.beginRead();
    const Bytes journal = writerCloses ? vfs.contents(kJournal) : damaged;
    if (writerCloses) {
      writer.reset();
    } else {
      vfs.addFile(kJournal, damaged);
      try {
        Pager::open(vfs, kDb, OpenMode::ReadWrite, brief);
        ADD_FAILURE() << "a journal dealt with under a reader";
      } catch (const IoError& e) {
        EXPECT_EQ(e.kind(), IoError::Kind::Locked) << e.what();
        EXPECT_EQ(e.holder(), IoError::Holder::Reader) << e.what();
      }
    }
    ASSERT_TRUE(vfs.exists(kJournal)) << "left alone while the reader reads";
    EXPECT_EQ(vfs.contents(kJournal), journal);
    reader.endRead();
    notice_log::Notices told;
    Pager::open(vfs, kDb, OpenMode::ReadWrite, toldTo(told, brief));
    EXPECT_FALSE(vfs.exists(kJournal));
    if (!writerCloses) EXPECT_EQ(vfs.contents(kJournal + ".damaged-1"), damaged);
    EXPECT_EQ(told.all.size(), writerCloses ? 0u : 1u);
  }
}

TEST_F(PagerJournal, AReaderThatCannotRollBackRefusesToRead) {
  struct Obstacle {
    const char* name;
    IoError::Kind kind;
    std::function<std::unique_ptr<jet::File>(FaultVfs&)> set;
  };
  const std::vector<Obstacle> obstacles = {
      {"read-only file", IoError::Kind::ReadOnly,
       [](FaultVfs& vfs) {
         vfs.setReadOnly(kDb, true);
         return std::unique_ptr<jet::File>();
       }},
      {"another program writes it", IoError::Kind::Locked,
       [](FaultVfs& vfs) { return vfs.open(kDb, OpenMode::ReadWrite); }},
  };
  for (const Obstacle& obstacle : obstacles) {
    SCOPED_TRACE(obstacle.name);
    FaultVfs vfs;
    vfs.addFile(kDb, hot.database);
    vfs.addFile(kJournal, hot.journal);
    auto holder = obstacle.set(vfs);
    jet::PagerOptions options(kPageSize);
    options.busyTimeout = std::chrono::milliseconds{20};  // how long it waits for the other program
    try {
      Pager::open(vfs, kDb, OpenMode::ReadOnly, options);
      FAIL() << "an unrecovered database must not be read";
    } catch (const IoError& e) {
      EXPECT_EQ(e.kind(), obstacle.kind) << e.what();
      EXPECT_NE(std::string(e.what()).find("unfinished change"), std::string::npos) << e.what();
    }
    EXPECT_EQ(vfs.contents(kDb), hot.database);
    EXPECT_EQ(vfs.contents(kJournal), hot.journal) << "the way back must be kept";
  }
}

TEST_F(PagerJournal, AReaderThatCannotRemoveADamagedJournalReadsAndSaysSo) {
  Bytes journal = hot.journal;
  journal[30] ^= 1;
  FaultVfs vfs;
  vfs.addFile(kDb, hot.database);
  vfs.addFile(kJournal, journal);
  vfs.setReadOnly(kDb, true);
  notice_log::Notices told;
  Pager reader = Pager::open(vfs, kDb, OpenMode::ReadOnly, toldTo(told));
  EXPECT_EQ(*reader.get(1), pageOf(hot.database, 1));
  EXPECT_TRUE(contains(told.messages(), "damaged")) << ::testing::PrintToString(told.messages());
  ASSERT_EQ(told.all.size(), 1u);
  EXPECT_EQ(told.all[0].kind, jet::Notice::Kind::JournalLeftInPlace) << "it cannot be moved without write access";
}

// The format as documented in engine/pager/journal.h, read back field by field, so
// that a change of layout is a deliberate one.
TEST_F(PagerJournal, TheFileFollowsItsDocumentedLayout) {
  const Bytes& j = hot.journal;
  auto u32 = [&](size_t at) { return uint32_t{j[at]} | uint32_t{j[at + 1]} << 8 | uint32_t{j[at + 2]} << 16 | uint32_t{j[at + 3]} << 24; };
  auto u64 = [&](size_t at) { return uint64_t{u32(at)} | uint64_t{u32(at + 4)} << 32; };
  EXPECT_EQ(std::string(j.begin(), j.begin() + 7), "NBXJRNL");
  EXPECT_EQ(j[7], 2);
  EXPECT_EQ(u32(8), kPageSize);
  EXPECT_EQ(u32(12), 2u) << "pages 1 and 3; the appended page needs no record";
  EXPECT_EQ(u64(24), 6u * kPageSize);
  EXPECT_EQ(u64(32), 7u * kPageSize);
  EXPECT_EQ(u32(40), 0u) << "page 0 is the first page the transaction leaves alone";
  EXPECT_EQ(u32(44), 1u) << "one appended page";
  const uint64_t salt = u64(16);
  EXPECT_EQ(u64(48), jet::journal::hash64(hot.before.data(), kPageSize, salt));
  EXPECT_EQ(u64(56), jet::journal::hash64(j.data(), 56, salt));
  const size_t sectors = kPageSize / 512;
  const size_t record = 4 + kPageSize + 8 * sectors + 8;
  ASSERT_GE(j.size(), 512 + 2 * record);
  EXPECT_EQ(u32(512), 1u);
  EXPECT_EQ(Bytes(j.begin() + 516, j.begin() + 516 + kPageSize), pageOf(hot.before, 1));
  for (size_t s = 0; s < sectors; ++s)
    EXPECT_EQ(u64(516 + kPageSize + 8 * s),
              jet::journal::hash64(hot.after.data() + kPageSize + 512 * s, 512, salt))
        << "sector " << s << " of the new content of page 1";
  EXPECT_EQ(u32(512 + record), 3u);
  EXPECT_EQ(Bytes(j.begin() + 512 + record + 4, j.begin() + 512 + record + 4 + kPageSize), pageOf(hot.before, 3));
  const size_t appended = 512 + 2 * record;
  ASSERT_GE(j.size(), appended + 16);
  EXPECT_EQ(u64(appended), jet::journal::hash64(hot.after.data() + 6 * kPageSize, kPageSize, salt))
      << "the appended page's new content";
  EXPECT_EQ(u64(appended + 8), jet::journal::hash64(j.data() + appended, 8, salt));
}

}  // namespace
