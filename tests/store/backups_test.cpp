// The copies kept beside the notes database: when one is taken (the day's
// first write, a step that destroys, a compaction of a sound file), how they
// rotate within the limit keeping today's first copy, what a full disk, a
// folder that takes no file, a damaged database or a power loss at any step
// leaves, and putting a copy back.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "engine/database.h"
#include "engine/pager/testing/vfs_fault.h"
#include "store/backups.h"
#include "store/note_store.h"
#include "store/notes_schema.h"

namespace {

using Clock = std::chrono::system_clock;
using jet::FaultVfs;
using store::BackupError;
using store::Backups;

const std::string kPassword = "kvr.5190.qtz";
const std::string kDb = "/notes/_.udb";

// Noon of a day of March, local time: far from any change of the clocks.
Clock::time_point noonOf(int day) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&local));
}

std::vector<std::u16string> titlesIn(FaultVfs& vfs, const std::string& path) {
  std::vector<std::u16string> titles;
  for (const store::NoteRow& row : store::NoteStore::open(path, kPassword, {}, vfs).listAll())
    titles.push_back(row.title);
  return titles;
}

class BackupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vfs_.setClock([this] { return now_; });
    jet::Database::create(kDb, kPassword, store::schema::notesTable(), vfs_);
  }
  // Adds a note titled `title`; returns the titles the file then holds.
  std::vector<std::u16string> add(const std::u16string& title) {
    store::NoteStore::open(kDb, kPassword, {}, vfs_).add({u"网站帐号", title, u"remark"});
    return titlesIn(vfs_, kDb);
  }
  Backups backups() { return Backups(kDb, kPassword, vfs_, [this] { return now_; }); }
  // The notes of each copy there is, newest first.
  std::vector<std::vector<std::u16string>> copies() {
    std::vector<std::vector<std::u16string>> held;
    for (const store::Backup& copy : backups().list()) {
      EXPECT_TRUE(jet::Database::checkFile(copy.path, kPassword, vfs_).empty()) << copy.path;
      held.push_back(titlesIn(vfs_, copy.path));
    }
    return held;
  }
  // Overwrites the start of the file's last page: it opens, and fails the check.
  void damageLastPage() {
    std::vector<uint8_t> bytes = vfs_.contents(kDb);
    bytes[bytes.size() - 4096] ^= 0xFF;
    bytes[bytes.size() - 4095] ^= 0xFF;
    vfs_.addFile(kDb, bytes);
    ASSERT_FALSE(jet::Database::checkFile(kDb, kPassword, vfs_).empty());
  }

  FaultVfs vfs_;
  Clock::time_point now_ = noonOf(10);
};

TEST_F(BackupsTest, TheFirstWriteOfEachDayKeepsTheNotesOfTheDayBefore) {
  const auto monday = add(u"one");
  EXPECT_EQ(backups().beforeWrite(), kDb + ".bak1");
  EXPECT_FALSE(backups().beforeWrite()) << "one copy a day";
  add(u"two");
  EXPECT_FALSE(backups().beforeWrite());
  const auto endOfMonday = add(u"three");

  now_ = noonOf(11);
  EXPECT_EQ(backups().beforeWrite(), kDb + ".bak1");
  EXPECT_EQ(copies(), (std::vector{endOfMonday, monday}));
  EXPECT_TRUE(backups().copiedToday());
  now_ = noonOf(12);
  EXPECT_FALSE(backups().copiedToday());
}

// A table of days and steps: the number of copies never passes the limit,
// the oldest goes first, and today's first copy (the notes as the day
// began) outlives every later copy of the day.
TEST_F(BackupsTest, CopiesRotateWithinTheLimitAndKeepTodaysFirstCopy) {
  struct Step {
    int day;
    bool destroying;  // a clear-all's copy; otherwise the day's first write
  };
  const std::vector<Step> steps = {{10, false}, {11, false}, {12, false}, {13, false}, {14, false},
                                   {14, true},  {14, true},  {14, true},  {14, true},  {14, true}};
  std::vector<std::vector<std::u16string>> taken;  // the state each copy holds, oldest first
  int n = 0;
  for (const Step& step : steps) {
    now_ = noonOf(step.day);
    const auto state = add(u"note " + std::u16string(1, static_cast<char16_t>(u'a' + n++)));
    if (step.destroying) {
      backups().beforeDestroying();
    } else {
      ASSERT_TRUE(backups().beforeWrite());
    }
    taken.push_back(state);
    const auto held = copies();
    ASSERT_LE(held.size(), size_t(store::kBackupCount));
    ASSERT_EQ(held.front(), state) << "the newest copy is first";
  }
  // Day 14 took six copies: its first (taken[4]) is kept, with the three newest.
  EXPECT_EQ(copies(), (std::vector{taken[9], taken[8], taken[7], taken[4]}));
}

TEST_F(BackupsTest, ADamagedDatabaseIsNeverCopied) {
  add(u"one");
  damageLastPage();
  const std::vector<uint8_t> damaged = vfs_.contents(kDb);
  for (auto step : {+[](Backups& b) { b.beforeWrite(); }, +[](Backups& b) { b.beforeDestroying(); }}) {
    Backups copies = backups();
    try {
      step(copies);
      ADD_FAILURE() << "a damaged database was copied";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.cause(), BackupError::Cause::Damaged);
      EXPECT_NE(std::string(e.what()).find("fails the check"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(backups().beforeCompaction()) << "the repair keeps the damaged file itself";
  EXPECT_TRUE(backups().list().empty());
  EXPECT_FALSE(vfs_.exists(backups().partialPath()));
  EXPECT_EQ(vfs_.contents(kDb), damaged);
}

// A file that cannot be written loses nothing to any step, so it gets no
// copy that would push an older one out; nor is it replaced by a restore.
TEST_F(BackupsTest, AReadOnlyDatabaseGetsNoCopyAndIsNotReplaced) {
  add(u"one");
  backups().beforeDestroying();
  now_ = noonOf(11);
  add(u"two");
  vfs_.setReadOnly(kDb, true);
  const std::vector<uint8_t> database = vfs_.contents(kDb);
  EXPECT_FALSE(backups().beforeWrite());
  EXPECT_FALSE(backups().beforeDestroying());
  EXPECT_FALSE(backups().beforeCompaction());
  try {
    backups().restore(kDb + ".bak1");
    ADD_FAILURE() << "a read-only database was replaced";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.ioKind(), jet::IoError::Kind::ReadOnly) << e.what();
  }
  EXPECT_EQ(vfs_.contents(kDb), database);
  EXPECT_EQ(backups().list().size(), 1u);
  EXPECT_FALSE(vfs_.exists(kDb + ".restoring"));
}

// A full disk, or a folder that takes no new file, at each write of the copy:
// the step is refused with the reason, the database and the earlier copies
// stay as they were, and nothing half-written is left.
TEST_F(BackupsTest, ACopyThatCannotBeWrittenSaysWhyAndChangesNothing) {
  const auto before = add(u"one");
  backups().beforeDestroying();
  add(u"two");
  const std::vector<uint8_t> database = vfs_.contents(kDb);
  const auto held = copies();
  struct Fault {
    FaultVfs::Op op;
    uint64_t nth;
    jet::IoError::Kind kind;
  };
  for (const Fault& fault : {Fault{FaultVfs::Op::Write, 1, jet::IoError::Kind::NoSpace},
                             Fault{FaultVfs::Op::Write, 1, jet::IoError::Kind::AccessDenied},
                             Fault{FaultVfs::Op::Sync, 1, jet::IoError::Kind::Other}}) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    vfs_.failNth(fault.op, fault.nth, fault.kind);
    try {
      backups().beforeDestroying();
      ADD_FAILURE() << "no fault";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.cause(), BackupError::Cause::Io);
      EXPECT_EQ(e.ioKind(), fault.kind);
      EXPECT_NE(std::string(e.what()).find("no copy of " + kDb), std::string::npos) << e.what();
    }
    vfs_.clearFaults();
    EXPECT_EQ(vfs_.contents(kDb), database);
    EXPECT_EQ(copies(), held);
    EXPECT_FALSE(vfs_.exists(backups().partialPath()));
  }
  // Room for half a copy more.
  vfs_.setSpaceLimit(database.size() + vfs_.contents(kDb + ".bak1").size() + database.size() / 2);
  EXPECT_THROW(backups().beforeDestroying(), BackupError);
  EXPECT_EQ(copies(), held);
  EXPECT_EQ(held.front(), before);
}

// Power lost after each mutating step of a copy (and of its rotation), with
// every fate of the unflushed writes: the database is untouched, every copy
// there is whole and holds one of the states copied, and the next copy
// works.
TEST_F(BackupsTest, APowerLossAtAnyStepOfACopyLosesNothing) {
  std::set<std::vector<std::u16string>> states;
  auto build = [&](FaultVfs& vfs) {
    vfs.setClock([this] { return now_; });
    jet::Database::create(kDb, kPassword, store::schema::notesTable(), vfs);
    for (int i = 0; i < 3; ++i) {
      store::NoteStore::open(kDb, kPassword, {}, vfs).add({u"c", std::u16string(1, char16_t(u'a' + i)), u"r"});
      states.insert(titlesIn(vfs, kDb));
      Backups(kDb, kPassword, vfs, [this] { return now_; }).beforeDestroying();
    }
    store::NoteStore::open(kDb, kPassword, {}, vfs).add({u"c", u"last", u"r"});
    states.insert(titlesIn(vfs, kDb));
  };
  FaultVfs counting;
  build(counting);
  const uint64_t start = counting.mutations();
  Backups(kDb, kPassword, counting, [this] { return now_; }).beforeDestroying();
  const uint64_t steps = counting.mutations() - start;
  ASSERT_GE(steps, 5u);

  for (uint64_t step = 1; step <= steps; ++step) {
    for (FaultVfs::Unsynced fate : {FaultVfs::Unsynced::Drop, FaultVfs::Unsynced::Keep, FaultVfs::Unsynced::Random}) {
      SCOPED_TRACE("crash after step " + std::to_string(step) + ", fate " + std::to_string(int(fate)));
      FaultVfs vfs;
      build(vfs);
      const std::vector<uint8_t> database = vfs.contents(kDb);
      vfs.crashAfter(step);
      EXPECT_THROW(Backups(kDb, kPassword, vfs, [this] { return now_; }).beforeDestroying(), jet::SimulatedCrash);
      vfs.reboot(fate, step);
      EXPECT_EQ(vfs.contents(kDb), database);
      Backups after(kDb, kPassword, vfs, [this] { return now_; });
      for (const store::Backup& copy : after.list()) {
        EXPECT_TRUE(jet::Database::checkFile(copy.path, kPassword, vfs).empty()) << copy.path;
        EXPECT_TRUE(states.contains(titlesIn(vfs, copy.path))) << copy.path;
      }
      EXPECT_EQ(after.beforeDestroying(), kDb + ".bak1");
      EXPECT_EQ(titlesIn(vfs, kDb + ".bak1"), titlesIn(vfs, kDb));
      EXPECT_FALSE(vfs.exists(after.partialPath()));
    }
  }
}

TEST_F(BackupsTest, RestoreOfEachCopyGivesExactlyItsNotesAndKeepsTheFileAsItWas) {
  std::vector<std::vector<std::u16string>> states;
  for (const char16_t* title : {u"one", u"two", u"three"}) {
    states.push_back(add(title));
    backups().beforeDestroying();
  }
  const auto current = add(u"four");
  // bak1 holds states[2], bak2 states[1], bak3 states[0].
  for (int slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE(slot);
    FaultVfs vfs;
    for (int copy = 1; copy <= 3; ++copy) vfs.addFile(backups().pathOf(copy), vfs_.contents(backups().pathOf(copy)));
    vfs.addFile(kDb, vfs_.contents(kDb));
    Backups there(kDb, kPassword, vfs, [this] { return now_; });
    there.restore(there.pathOf(slot));
    EXPECT_TRUE(jet::Database::checkFile(kDb, kPassword, vfs).empty());
    EXPECT_EQ(titlesIn(vfs, kDb), states[size_t(3 - slot)]);
    EXPECT_EQ(titlesIn(vfs, there.pathOf(1)), current) << "the file as it was is the newest copy";
    EXPECT_FALSE(vfs.exists(kDb + ".restoring"));
  }
}

TEST_F(BackupsTest, RestoreRefusesWhatIsNoSoundCopy) {
  add(u"one");
  backups().beforeDestroying();
  const std::vector<uint8_t> copy = vfs_.contents(kDb + ".bak1");
  vfs_.addFile("/notes/broken", std::vector<uint8_t>(copy.begin(), copy.begin() + 4096));
  for (const std::string& from : {std::string("/notes/broken"), kDb}) {
    try {
      backups().restore(from);
      ADD_FAILURE() << from << " was put back";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.cause(), BackupError::Cause::Unusable) << e.what();
    }
  }
  // A database that fails the check is not replaced: the repair keeps it.
  add(u"two");
  damageLastPage();
  const std::vector<uint8_t> damaged = vfs_.contents(kDb);
  try {
    backups().restore(kDb + ".bak1");
    ADD_FAILURE() << "a damaged database was replaced without being kept";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.cause(), BackupError::Cause::Damaged) << e.what();
  }
  EXPECT_EQ(vfs_.contents(kDb), damaged);
  EXPECT_EQ(vfs_.contents(kDb + ".bak1"), copy);
  EXPECT_FALSE(vfs_.exists(kDb + ".restoring"));
}

// Power lost after each mutating step of a restore: the database holds the
// notes as they were or those of the copy, and opens.
TEST_F(BackupsTest, APowerLossAtAnyStepOfARestoreLeavesTheFileBeforeOrAfter) {
  const auto old = add(u"one");
  backups().beforeDestroying();
  const auto current = add(u"two");
  auto build = [&](FaultVfs& vfs) {
    vfs.setClock([this] { return now_; });
    vfs.addFile(kDb, vfs_.contents(kDb));
    vfs.addFile(kDb + ".bak1", vfs_.contents(kDb + ".bak1"));
  };
  FaultVfs counting;
  build(counting);
  const uint64_t start = counting.mutations();
  Backups(kDb, kPassword, counting, [this] { return now_; }).restore(kDb + ".bak1");
  const uint64_t steps = counting.mutations() - start;
  ASSERT_GE(steps, 8u);
  for (uint64_t step = 1; step <= steps; ++step) {
    for (FaultVfs::Unsynced fate : {FaultVfs::Unsynced::Drop, FaultVfs::Unsynced::Random}) {
      SCOPED_TRACE("crash after step " + std::to_string(step));
      FaultVfs vfs;
      build(vfs);
      vfs.crashAfter(step);
      EXPECT_THROW(Backups(kDb, kPassword, vfs, [this] { return now_; }).restore(kDb + ".bak1"), jet::SimulatedCrash);
      vfs.reboot(fate, step);
      ASSERT_TRUE(jet::Database::checkFile(kDb, kPassword, vfs).empty());
      const auto held = titlesIn(vfs, kDb);
      EXPECT_TRUE(held == old || held == current);
      if (held == old) EXPECT_EQ(titlesIn(vfs, kDb + ".bak1"), current) << "the file as it was is kept";
    }
  }
}

}  // namespace
