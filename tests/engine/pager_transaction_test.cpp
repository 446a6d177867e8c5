// Write transactions of the Pager on the in-memory file system: what a
// transaction sees, what reaches the file and when, misuse, failures in the
// middle of a commit, and the guards against other writers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "engine/pager/pager.h"
#include "engine/pager/testing/vfs_fault.h"
#include "tests/engine/pager_fixture.h"

namespace {

using namespace pager_test;
using jet::FaultVfs;
using jet::IoError;
using jet::OpenMode;
using jet::Pager;
using jet::Transaction;

// Each test gets its own in-memory FaultVfs holding a six-page database at kDb, and keeps those
// bytes in original so the file can be compared against them afterwards.
class PagerTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    original = makeDatabase(6);
    vfs.addFile(kDb, original);
  }
  // When a Notices sink is passed, toldTo(*told) provides the options, so the test can see what
  // the open reported; otherwise only the page size is set.
  Pager openWriter(notice_log::Notices* told = nullptr) {
    return Pager::open(vfs, kDb, OpenMode::ReadWrite, told ? toldTo(*told) : jet::PagerOptions(kPageSize));
  }

  // Every Pager a test opens shares this one vfs, so a second writer, a reader or a raw File sees
  // the same file and the same locks.
  FaultVfs vfs;
  Bytes original;
};

// Nothing reaches the file until commit, yet the Pager already shows the change: appending makes
// pageCount 7 before any write.
TEST_F(PagerTransaction, ChangesStayInMemoryUntilCommitAndGetSeesThem) {
  Pager pager = openWriter();
  // Taken before the transaction starts, this reference must still show the old bytes of page 2
  // after modify() flips one of them.
  jet::PageRef before = pager.get(2);
  Transaction t(pager);
  t.modify(2)[7] ^= 0xFF;
  uint32_t fresh = t.append();
  t.modify(fresh)[0] = 42;

  // Pages are numbered from 0, so with pages 0 to 5 present the first appended page is 6.
  EXPECT_EQ(fresh, 6u);
  EXPECT_EQ(pager.pageCount(), 7u);
  EXPECT_EQ((*pager.get(2))[7], static_cast<uint8_t>(original[2 * kPageSize + 7] ^ 0xFF));
  EXPECT_EQ((*pager.get(fresh))[0], 42);
  EXPECT_EQ(*before, pageOf(original, 2)) << "a PageRef taken before modify() must keep the old content";
  EXPECT_EQ(vfs.contents(kDb), original) << "nothing may reach the file before commit()";

  t.commit();
  // The committed image is the original with byte 7 of page 2 flipped, plus a seventh zero-filled
  // page whose first byte is 42.
  Bytes expected = original;
  expected[2 * kPageSize + 7] ^= 0xFF;
  expected.resize(expected.size() + kPageSize, 0);
  expected[6 * kPageSize] = 42;
  EXPECT_EQ(vfs.contents(kDb), expected);
  EXPECT_EQ(pager.pageCount(), 7u);
  EXPECT_FALSE(pager.inTransaction());
}

// There are two ways to abandon a change: an explicit begin/rollback, and a Transaction guard
// destroyed by an exception before commit. Both must restore the page count of 6 and leave the
// file untouched.
TEST_F(PagerTransaction, RollbackAndAnAbandonedGuardLeaveNoTrace) {
  Pager pager = openWriter();
  pager.begin();
  pager.modify(0)[0] ^= 1;
  pager.append();
  pager.rollback();
  EXPECT_EQ(pager.pageCount(), 6u);
  EXPECT_EQ(*pager.get(0), pageOf(original, 0));

  try {
    Transaction t(pager);
    t.modify(1)[0] ^= 1;
    t.append();
    throw std::runtime_error("caller gives up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(pager.inTransaction());
  EXPECT_EQ(pager.pageCount(), 6u);
  EXPECT_EQ(*pager.get(1), pageOf(original, 1));
  EXPECT_EQ(vfs.contents(kDb), original);
  // After the abandoned append the count is 6 again, so page 6 is out of range.
  EXPECT_THROW(pager.get(6), jet::FormatError) << "the dropped appended page must be gone";
}

// The same transaction runs twice. In the first round `continue` skips commit, so the guard rolls
// back at the end of the iteration. The second round first checks that this rollback removed the
// spilled pages, then commits.
TEST_F(PagerTransaction, SpilledPagesReadBackAndARollbackCutsThemOff) {
  Pager pager = openWriter();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    if (commit) {
      EXPECT_EQ(vfs.contents(kDb), original) << "the rollback cut the spilled pages off";
      EXPECT_EQ(pager.pageCount(), 6u);
      EXPECT_EQ(pager.state(), jet::PagerState::Idle);
    }
    Transaction t(pager);
    t.modify(2)[0] ^= 1;
    std::vector<uint32_t> appended;
    for (uint8_t i = 0; i < 3; ++i) {
      appended.push_back(t.append());
      t.modify(appended.back())[1] = static_cast<uint8_t>(10 + i);
    }
    // held is taken before the spill and must keep byte 1 equal to 10 even after the page goes to
    // the file.
    jet::PageRef held = t.get(appended[0]);
    // The spill writes only the three appended pages, so the file grows to 6 + 3 = 9 pages. The
    // change to existing page 2 stays in memory until the commit, and the state becomes
    // WritingInPlace.
    t.spill();
    EXPECT_EQ(pager.state(), jet::PagerState::WritingInPlace) << "readers stay out until the end";
    Bytes spilled = vfs.contents(kDb);
    ASSERT_EQ(spilled.size(), 9u * kPageSize) << "the appended pages are in the file";
    EXPECT_EQ(pageOf(spilled, 2), pageOf(original, 2)) << "pages that existed wait for the commit";
    EXPECT_EQ((*held)[1], 10) << "a PageRef keeps its content";
    EXPECT_EQ((*t.get(appended[1]))[1], 11) << "read back from the file";
    EXPECT_EQ((*t.get(2))[0], static_cast<uint8_t>(original[2 * kPageSize] ^ 1));
    // appended[1] is page 7. Changing it after the spill means the commit must write it again;
    // this is why the expected image has byte 2 of page 7 set to 7.
    t.modify(appended[1])[2] = 7;  // changed again, spilled again at the commit
    if (!commit) continue;         // the guard rolls back
    t.commit();
  }
  // The expected result: byte 0 of page 2 flipped, and the file grown to 9 pages. Pages 6, 7 and 8
  // hold 10, 11 and 12 in byte 1, and page 7 also holds 7 in byte 2.
  Bytes expected = original;
  expected[2 * kPageSize] ^= 1;
  expected.resize(9 * kPageSize, 0);
  for (uint8_t i = 0; i < 3; ++i) expected[(6 + i) * kPageSize + 1] = static_cast<uint8_t>(10 + i);
  expected[7 * kPageSize + 2] = 7;
  EXPECT_EQ(vfs.contents(kDb), expected);
  EXPECT_EQ(pager.pageCount(), 9u);
}

// Each round writes its number into byte 100 of page 0 and appends one page. After three rounds
// the file has 6 + 3 = 9 pages, page 0 holds 3, and page 6+i holds i+1 in byte 1.
TEST_F(PagerTransaction, SuccessiveTransactionsBuildOnEachOther) {
  Pager pager = openWriter();
  for (uint8_t round = 1; round <= 3; ++round) {
    Transaction t(pager);
    t.modify(0)[100] = round;
    uint32_t page = t.append();
    t.modify(page)[1] = round;
    t.commit();
  }
  Bytes file = vfs.contents(kDb);
  ASSERT_EQ(file.size(), 9u * kPageSize);
  EXPECT_EQ(file[100], 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(file[(6 + i) * kPageSize + 1], i + 1);
}

// Inside the first guard, truncate(2) shrinks the page count at once. Pages 2 and above become out
// of range, and asking to truncate to a larger count is a logic error. The guard then ends without
// a commit, so all six pages come back.
TEST_F(PagerTransaction, TruncateDropsPagesAtCommitAndRollbackBringsThemBack) {
  Pager pager = openWriter();
  {
    Transaction t(pager);
    t.truncate(2);
    EXPECT_EQ(pager.pageCount(), 2u);
    EXPECT_THROW(t.get(2), jet::FormatError);
    EXPECT_THROW(t.modify(4), jet::FormatError);
    EXPECT_THROW(t.truncate(3), std::logic_error) << "truncate() never grows the file";
  }
  EXPECT_EQ(pager.pageCount(), 6u);
  EXPECT_EQ(*pager.get(5), pageOf(original, 5));

  Transaction t(pager);
  t.truncate(3);
  // After truncate(3), append reuses number 3, and that page reads as zeros rather than its old
  // content. The file ends as the first three original pages plus one zero page.
  uint32_t again = t.append();  // page 3 comes back, empty
  EXPECT_EQ(again, 3u);
  EXPECT_EQ(*t.get(3), Bytes(kPageSize, 0));
  t.commit();
  Bytes expected(original.begin(), original.begin() + 3 * kPageSize);
  expected.resize(4 * kPageSize, 0);
  EXPECT_EQ(vfs.contents(kDb), expected);
  EXPECT_EQ(pager.pageCount(), 4u);
}

// Flipping a byte twice leaves the page equal to its stored content. The commit must therefore
// make no mutation at all, not even creating a journal.
TEST_F(PagerTransaction, ACommitThatChangesNothingWritesNothing) {
  Pager pager = openWriter();
  uint64_t before = vfs.mutations();
  Transaction t(pager);
  jet::PageImage& page = t.modify(3);
  page[5] ^= 1;
  page[5] ^= 1;  // back to the original
  t.commit();
  EXPECT_EQ(vfs.mutations(), before);
  EXPECT_FALSE(vfs.exists(kJournal));
}

// After a commit the journal file stays, but with its 512-byte header zeroed. It disappears only
// when the Pager is closed at the end of the scope.
TEST_F(PagerTransaction, JournalLivesBesideTheDatabaseOnlyWhileItIsOpen) {
  {
    Pager pager = openWriter();
    Transaction t(pager);
    t.modify(1)[0] ^= 1;
    t.commit();
    ASSERT_TRUE(vfs.exists(kJournal));
    Bytes journal = vfs.contents(kJournal);
    ASSERT_GE(journal.size(), 512u);
    EXPECT_EQ(Bytes(journal.begin(), journal.begin() + 512), Bytes(512, 0))
        << "after a commit the journal's header must be zeroed: it may not undo anything";
  }
  EXPECT_FALSE(vfs.exists(kJournal));
}

// Without a transaction, modify, append and commit are logic errors while rollback is allowed.
// Inside a transaction, a nested begin is refused, and page 6 is beyond the six pages. A page
// image grown past the page size makes commit throw and end the transaction, with the file
// unchanged.
TEST_F(PagerTransaction, MisuseIsRefusedWithoutTouchingTheFile) {
  Pager pager = openWriter();
  EXPECT_THROW(pager.modify(0), std::logic_error);
  EXPECT_THROW(pager.append(), std::logic_error);
  EXPECT_THROW(pager.commit(), std::logic_error);
  pager.rollback();  // harmless without a transaction

  pager.begin();
  EXPECT_THROW(pager.begin(), std::logic_error);
  EXPECT_THROW(pager.modify(6), jet::FormatError);
  pager.modify(0).push_back(1);  // a page that no longer has the page size
  EXPECT_THROW(pager.commit(), std::logic_error);
  EXPECT_FALSE(pager.inTransaction());
  EXPECT_EQ(vfs.contents(kDb), original);

  // A Pager opened read-only, and one built directly on a read-only File with a page size, both
  // refuse to begin a transaction.
  Pager reader = Pager::open(vfs, kDb, OpenMode::ReadOnly, jet::PagerOptions(kPageSize));
  EXPECT_FALSE(reader.writable());
  EXPECT_THROW(reader.begin(), std::logic_error);

  Pager plain(vfs.open(kDb, OpenMode::ReadOnly), kPageSize);
  EXPECT_THROW(plain.begin(), std::logic_error);
}

// The file is 6 × kPageSize − 100 bytes long. The partial last page is not counted, so pageCount
// is 5. Reading is allowed, but begin throws FormatError and the torn bytes are left as they are.
TEST_F(PagerTransaction, AFileEndingInsideAPageIsRefusedForWriting) {
  Bytes torn = original;
  torn.resize(torn.size() - 100);
  vfs.addFile(kDb, torn);
  Pager pager = openWriter();
  EXPECT_EQ(pager.pageCount(), 5u);
  EXPECT_THROW(pager.begin(), jet::FormatError);
  EXPECT_EQ(vfs.contents(kDb), torn);
}

// A commit that fails at any of its writes or syncs must leave the file as it
// was, say why, and leave the Pager ready for the next transaction.
TEST_F(PagerTransaction, AFailureAnywhereInACommitLeavesTheFileUnchanged) {
  // transaction is run against a Pager to perform a complete commit. pagesAfter is the file's size
  // in pages once it succeeds: 6 + 1 = 7 for the first case, 6 + 3 = 9 for the second.
  struct Case {
    const char* name;
    std::function<void(Pager&)> transaction;
    uint32_t pagesAfter;
  };
  const Case cases[] = {
      {"in memory until the commit",
       [](Pager& pager) {
         Transaction t(pager);
         t.modify(1)[0] ^= 1;
         t.modify(4)[9] ^= 1;
         t.modify(t.append())[3] = 3;
         t.commit();
       },
       7},
      // Every write and sync of the spills counts as well: a failure there
      // cuts off what earlier spills wrote.
      {"spilled twice",
       [](Pager& pager) {
         Transaction t(pager);
         t.modify(1)[0] ^= 1;
         const uint32_t first = t.append();
         t.modify(first)[3] = 3;
         t.spill();
         t.modify(4)[9] ^= 1;
         t.modify(t.append())[5] = 5;
         t.modify(t.append())[6] = 6;
         t.spill();
         t.modify(first)[4] = 4;
         t.commit();
       },
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // How many writes and syncs one commit makes: the first n whose failure
    // the commit survives is one past the last.
    auto countOf = [&](FaultVfs::Op op) {
      for (uint64_t n = 1;; ++n) {
        FaultVfs disk;
        disk.addFile(kDb, original);
        Pager pager = Pager::open(disk, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
        disk.failNth(op, n);
        try {
          c.transaction(pager);
          return n - 1;
        } catch (const IoError&) {
        }
      }
    };
    const uint64_t writes = countOf(FaultVfs::Op::Write);
    const uint64_t syncs = countOf(FaultVfs::Op::Sync);
    // These lower bounds guard against counting nothing, which would turn the loop below into an
    // empty test.
    ASSERT_GE(writes, 5u) << "journal header, two records, two database pages and more";
    ASSERT_GE(syncs, 3u) << "journal, database, journal again";

    struct Fault {
      FaultVfs::Op op;
      uint64_t n;
    };
    std::vector<Fault> faults;
    for (uint64_t n = 1; n <= writes; ++n) faults.push_back({FaultVfs::Op::Write, n});
    for (uint64_t n = 1; n <= syncs; ++n) faults.push_back({FaultVfs::Op::Sync, n});
    // Each write and each sync of the commit fails once, with NoSpace. The commit must throw with
    // that kind and a "no space" message, and leave the file as the original. The Pager must be
    // out of its transaction, need no recovery, and report 6 pages again.
    for (const Fault& fault : faults) {
      SCOPED_TRACE((fault.op == FaultVfs::Op::Write ? "write " : "sync ") + std::to_string(fault.n));
      FaultVfs disk;
      disk.addFile(kDb, original);
      // Held in an optional so it can be closed before the reopen: a second read-write open is
      // refused while this one holds the writer lock.
      std::optional<Pager> open(Pager::open(disk, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize)));
      Pager& pager = *open;
      disk.failNth(fault.op, fault.n, IoError::Kind::NoSpace);
      try {
        c.transaction(pager);
        FAIL() << "the commit should have failed";
      } catch (const IoError& e) {
        EXPECT_EQ(e.kind(), IoError::Kind::NoSpace);
        EXPECT_NE(std::string(e.what()).find("no space"), std::string::npos) << e.what();
      }
      EXPECT_EQ(disk.contents(kDb), original);
      EXPECT_FALSE(pager.inTransaction());
      EXPECT_FALSE(pager.needsRecovery());
      EXPECT_EQ(pager.pageCount(), 6u);

      // The same Pager carries on, and a later open finds nothing to undo.
      c.transaction(pager);
      Bytes after = disk.contents(kDb);
      EXPECT_EQ(after.size(), size_t{c.pagesAfter} * kPageSize);
      // Closing before reopening lets the new Pager get the writer lock. An empty notice list
      // shows no journal was left that could undo the successful rerun.
      open.reset();
      notice_log::Notices told;
      Pager reopened = Pager::open(disk, kDb, OpenMode::ReadWrite, toldTo(told));
      EXPECT_TRUE(told.all.empty());
      EXPECT_EQ(disk.contents(kDb), after);
    }
  }
}

TEST_F(PagerTransaction, ADiskThatFillsUpDuringTheCommitLeavesTheFileUnchanged) {
  // Room for the journal but not for the appended pages, and the reverse.
  for (uint64_t spare : {uint64_t{0}, uint64_t{kPageSize}, uint64_t{3 * kPageSize}, uint64_t{5 * kPageSize}}) {
    SCOPED_TRACE("spare bytes " + std::to_string(spare));
    FaultVfs disk;
    disk.addFile(kDb, original);
    Pager pager = Pager::open(disk, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    disk.setSpaceLimit(original.size() + spare);
    Transaction t(pager);
    t.modify(0)[0] ^= 1;
    t.modify(5)[0] ^= 1;
    for (int i = 0; i < 4; ++i) t.modify(t.append())[0] = 1;
    try {
      t.commit();
      FAIL() << "the commit should not fit";
    } catch (const IoError& e) {
      EXPECT_EQ(e.kind(), IoError::Kind::NoSpace) << e.what();
    }
    EXPECT_EQ(disk.contents(kDb), original);
    EXPECT_FALSE(pager.needsRecovery());
  }
}

// Here both the commit and the restore after it fail, so the Pager cannot repair the file itself.
// It marks itself as needing recovery and refuses reads and new transactions with IoError. The
// journal must stay so that the next open can undo the commit and report "undone".
TEST_F(PagerTransaction, WhenEvenTheRestoreFailsTheNextOpenUndoesTheCommit) {
  {
    Pager pager = openWriter();
    Transaction t(pager);
    t.modify(2)[0] ^= 1;
    t.modify(3)[0] ^= 1;
    // The journal (two records, the appended pages' hashes, then the header)
    // goes through; the second database write fails, and so does the sync of
    // the restore.
    vfs.failNth(FaultVfs::Op::Write, 6, IoError::Kind::Other);
    vfs.failNth(FaultVfs::Op::Sync, 3, IoError::Kind::Other);
    EXPECT_THROW(t.commit(), IoError);
    EXPECT_TRUE(pager.needsRecovery());
    EXPECT_THROW(pager.get(0), IoError);
    EXPECT_THROW(pager.begin(), IoError);
    ASSERT_TRUE(vfs.exists(kJournal)) << "the journal is the way back; it must stay";
  }
  notice_log::Notices told;
  Pager reopened = openWriter(&told);
  EXPECT_EQ(vfs.contents(kDb), original);
  EXPECT_TRUE(contains(told.messages(), "undone"));
}

// A second read-write open fails with Locked while the first writer is open. A read-only open is
// still allowed and sees the original page 3.
TEST_F(PagerTransaction, ASecondWriterIsLockedOutAndReadersAreNot) {
  Pager writer = openWriter();
  try {
    Pager second = openWriter();
    FAIL() << "a second writer must be refused";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Locked);
  }
  Pager reader = Pager::open(vfs, kDb, OpenMode::ReadOnly, jet::PagerOptions(kPageSize));
  EXPECT_EQ(*reader.get(3), pageOf(original, 3));
}

// A raw File opened read-write plays the part of another program. openWriter must then fail
// without writing to the database or creating a journal.
TEST_F(PagerTransaction, ADatabaseHeldByAnotherProgramIsNotChanged) {
  std::unique_ptr<jet::File> otherProgram = vfs.open(kDb, OpenMode::ReadWrite);
  EXPECT_THROW(openWriter(), IoError);
  EXPECT_EQ(vfs.contents(kDb), original);
  EXPECT_FALSE(vfs.exists(kJournal));
}

// Opening for writing fails with kind ReadOnly and a message saying so. Reading the same file
// still works.
TEST_F(PagerTransaction, AReadOnlyFileIsRefusedForWriting) {
  vfs.setReadOnly(kDb, true);
  try {
    openWriter();
    FAIL() << "opening a read-only file for writing must fail";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::ReadOnly);
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(vfs.contents(kDb), original);
  Pager reader = Pager::open(vfs, kDb, OpenMode::ReadOnly, jet::PagerOptions(kPageSize));
  EXPECT_EQ(*reader.get(0), pageOf(original, 0));
}

// Create on a file that does not exist gives a Pager with no pages. Three appended pages filled by
// fillPage with tag 9 must match makeDatabase(3, 9) byte for byte. A second Create on the
// now-existing file throws instead of overwriting it.
TEST(PagerCreate, ANewDatabaseStartsEmptyAndGrowsByTransactions) {
  FaultVfs vfs;
  {
    Pager pager = Pager::open(vfs, kDb, OpenMode::Create, jet::PagerOptions(kPageSize));
    EXPECT_EQ(pager.pageCount(), 0u);
    Transaction t(pager);
    for (uint32_t p = 0; p < 3; ++p) fillPage(t.modify(t.append()).data(), p, 9);
    t.commit();
  }
  EXPECT_EQ(vfs.contents(kDb), makeDatabase(3, 9));
  EXPECT_THROW(Pager::open(vfs, kDb, OpenMode::Create, jet::PagerOptions(kPageSize)), IoError) << "Create must not overwrite";
}

}  // namespace

namespace {

// The state table at the top of pager.h, walked through by a Pager that
// takes the write lock per transaction: each call's state afterwards, and
// whether another writer finds the file locked meanwhile (a lock kept too
// long keeps the other program out; one given back too soon lets it in).
TEST_F(PagerTransaction, EachCallMovesThePagerAsTheStateTableSaysAndHoldsTheLockAccordingly) {
  using jet::PagerState;
  // ReadWriteUnlocked takes the writer lock only while a transaction or lockFile() needs it; the
  // table below checks exactly that.
  Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWriteUnlocked, jet::PagerOptions(kPageSize));
  // Tries a direct read-write open of kDb. Locked means another writer is shut out, success means
  // it is not, and any other error is rethrown so it cannot pass as either answer.
  auto anotherWriterIsLockedOut = [&] {
    try {
      vfs.open(kDb, OpenMode::ReadWrite);
      return false;
    } catch (const IoError& e) {
      if (e.kind() != IoError::Kind::Locked) throw;
      return true;
    }
  };
  // begin plus one changed byte, so that the following commit or spill has something to write.
  auto change = [&] {
    pager.begin();
    pager.modify(1)[0] ^= 1;
  };
  struct Step {
    const char* call;
    std::function<void()> run;
    PagerState after;
    bool locked;
  };
  // Read steps never take the writer lock; begin holds it until commit or rollback. Under
  // lockFile() the lock outlives transactions: commit and rollback return to Locked rather than
  // Idle, and reads stay Locked. Each spill step appends a page so the spill has a page to write.
  const Step steps[] = {
      {"open", [] {}, PagerState::Idle, false},
      {"beginRead", [&] { pager.beginRead(); }, PagerState::Reading, false},
      {"endRead", [&] { pager.endRead(); }, PagerState::Idle, false},
      {"begin", change, PagerState::Writing, true},
      {"commit", [&] { pager.commit(); }, PagerState::Idle, false},
      {"begin", change, PagerState::Writing, true},
      {"rollback", [&] { pager.rollback(); }, PagerState::Idle, false},
      {"lockFile", [&] { pager.lockFile(); }, PagerState::Locked, true},
      {"beginRead under the lock", [&] { pager.beginRead(); }, PagerState::Locked, true},
      {"endRead under the lock", [&] { pager.endRead(); }, PagerState::Locked, true},
      {"begin under the lock", change, PagerState::Writing, true},
      {"rollback under the lock", [&] { pager.rollback(); }, PagerState::Locked, true},
      {"begin under the lock", change, PagerState::Writing, true},
      {"commit under the lock", [&] { pager.commit(); }, PagerState::Locked, true},
      {"unlockFile", [&] { pager.unlockFile(); }, PagerState::Idle, false},
      {"begin", change, PagerState::Writing, true},
      {"spill", [&] { pager.modify(pager.append())[0] = 1, pager.spill(); }, PagerState::WritingInPlace, true},
      {"rollback after a spill", [&] { pager.rollback(); }, PagerState::Idle, false},
      {"begin", change, PagerState::Writing, true},
      {"spill", [&] { pager.modify(pager.append())[0] = 1, pager.spill(); }, PagerState::WritingInPlace, true},
      {"commit after a spill", [&] { pager.commit(); }, PagerState::Idle, false},
  };
  // After each call both the state and the lock are checked, so a lock held too long or released
  // too early fails at the step that caused it.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    step.run();
    EXPECT_EQ(pager.state(), step.after);
    EXPECT_EQ(anotherWriterIsLockedOut(), step.locked);
  }
  // The table ends in Idle. Locking again and then calling lockFile() a second time must throw,
  // leaving the state Locked and the lock held.
  pager.lockFile();
  EXPECT_THROW(pager.lockFile(), std::logic_error) << "a second lockFile() while locked";
  EXPECT_EQ(pager.state(), PagerState::Locked) << "a refused call changes nothing";
  EXPECT_TRUE(anotherWriterIsLockedOut());
}

}  // namespace
