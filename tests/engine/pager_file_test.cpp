// The pager on the operating system's files: transactions reach the disk, a
// second writer (in this process or another) is locked out, a read-only file
// is refused for writing, readers and writers coming and going never refuse
// each other at the journal, and a writer killed at any moment leaves a
// database that the next open brings back to one whole transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/pager/pager.h"
#include "tests/engine/pager_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace pager_test;
using jet::IoError;
using jet::OpenMode;
using jet::Pager;
using jet::Transaction;
using jet::Vfs;

class PagerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("notabix-pager-" + std::to_string(std::random_device{}()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    path = (dir / "_.udb").string();
    original = makeDatabase(5);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(original.data()), original.size());
  }
  void TearDown() override {
    std::error_code ignored;
    if (fs::exists(path)) fs::permissions(path, fs::perms::owner_all, ignored);
    fs::remove_all(dir, ignored);
  }
  Bytes fileBytes() const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
  std::string path;
  Bytes original;
};

TEST_F(PagerFile, ACommittedTransactionIsOnDiskAndTheJournalGoneAfterClose) {
  {
    Pager pager = Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    Transaction t(pager);
    fillPage(t.modify(2).data(), 2, 3);
    fillPage(t.modify(t.append()).data(), 5, 3);
    t.commit();
    EXPECT_TRUE(fs::exists(path + "-journal")) << "kept open for the next transaction";
  }
  EXPECT_FALSE(fs::exists(path + "-journal"));
  Bytes expected = original;
  fillPage(expected.data() + 2 * kPageSize, 2, 3);
  expected.resize(6 * kPageSize);
  fillPage(expected.data() + 5 * kPageSize, 5, 3);
  EXPECT_EQ(fileBytes(), expected);
}

TEST_F(PagerFile, ASecondWriterInTheSameProcessIsLockedOut) {
  Pager first = Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
  try {
    Pager second = Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    FAIL() << "two writers of one database";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Locked) << e.what();
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  // Readers are welcome, and the failed open released nothing of the first.
  Pager reader = Pager::open(Vfs::platform(), path, OpenMode::ReadOnly, jet::PagerOptions(kPageSize));
  EXPECT_EQ(*reader.get(4), pageOf(original, 4));
  Transaction t(first);
  t.modify(0)[0] ^= 1;
  t.commit();
  EXPECT_THROW(Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize)), IoError)
      << "the lock must survive the closing of other handles of the file";
}

TEST_F(PagerFile, AReadOnlyFileIsRefusedForWritingAndLeftAsItWas) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    FAIL() << "a read-only file opened for writing";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::ReadOnly) << e.what();
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fileBytes(), original);
  EXPECT_FALSE(fs::exists(path + "-journal"));
  Pager reader = Pager::open(Vfs::platform(), path, OpenMode::ReadOnly, jet::PagerOptions(kPageSize));
  EXPECT_EQ(reader.pageCount(), 5u);
}

// A database is a regular file: a pipe, a device or a folder is refused at
// once with a message that says so, for reading and for writing alike; a
// FIFO never makes the open wait for a writer.
TEST_F(PagerFile, AnythingButARegularFileIsRefusedAtOnce) {
#ifdef _WIN32
  const std::vector<std::string> paths = {"NUL"};
#else
  const std::string fifo = (dir / "fifo.udb").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> paths = {fifo, dir.string(), "/dev/null"};
  // Should an open wait for a writer after all, this lets it go on after a
  // while (and the test fail) rather than hang.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int waited = 0; !done; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waited < 100) continue;
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  });
#endif
  for (const std::string& p : paths) {
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
      try {
        Pager::open(Vfs::platform(), p, mode, jet::PagerOptions(kPageSize));
        ADD_FAILURE() << p << " opened";
      } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
      }
    }
  }
#ifndef _WIN32
  done = true;
  watchdog.join();
#endif
}

// The share rule of the platform's files (vfs.h): a journal open here for
// reading and for writing can still be read, written, renamed aside and
// removed through other opens, as readers and the holder of the write lock
// need; a database open here cannot be removed or renamed on Windows, where
// the system can refuse it.
TEST_F(PagerFile, AJournalOpenElsewhereCanBeReadWrittenRenamedAndRemovedADatabaseNot) {
  Vfs& vfs = Vfs::platform();
  const std::string journal = path + "-journal";
  const std::string aside = journal + ".aside";
  {
    std::unique_ptr<jet::File> made = vfs.createLike(journal, path, jet::Removal::Allowed);
    made->write(0, "journal", 7);
    made->sync();
    std::unique_ptr<jet::File> reader = vfs.open(journal, OpenMode::ReadOnly, jet::Removal::Allowed);
    made.reset();
    std::unique_ptr<jet::File> writer = vfs.open(journal, OpenMode::ReadWrite, jet::Removal::Allowed);
    writer->write(0, "JOURNAL", 7);
    char seen[7] = {};
    ASSERT_EQ(reader->read(0, seen, 7), 7u);
    EXPECT_EQ(std::string(seen, 7), "JOURNAL");
    EXPECT_NO_THROW(vfs.replace(journal, aside)) << "renamed aside while open twice";
    EXPECT_FALSE(vfs.exists(journal));
    EXPECT_NO_THROW(vfs.remove(aside)) << "removed while open twice";
  }
  EXPECT_FALSE(vfs.exists(aside));
  EXPECT_NO_THROW(vfs.createLike(journal, path, jet::Removal::Allowed)) << "its name is free again";
  vfs.remove(journal);
#ifdef _WIN32
  std::unique_ptr<jet::File> database = vfs.open(path, OpenMode::ReadOnly);
  try {
    vfs.remove(path);
    ADD_FAILURE() << "an open database was removed";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Locked) << e.what();
  }
  EXPECT_THROW(vfs.replace(path, path + ".moved"), IoError) << "an open database was renamed";
  EXPECT_EQ(fileBytes(), original);
#endif
}

// Writers that open, commit and close (each removing the journal as it
// closes) beside readers that open and read, as notabix-db and the window
// do, in threads: no reader or writer is ever refused, though each finds
// the journal made, used or removed by another at every moment.
TEST_F(PagerFile, ReadersAndWritersComingAndGoingNeverRefuseEachOtherAtTheJournal) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0}, reads{0};
  std::vector<std::string> failures;
  std::mutex failing;
  auto fail = [&](const std::exception& e) {
    std::lock_guard<std::mutex> one(failing);
    failures.push_back(e.what());
  };
  auto writer = [&](uint8_t tag) {
    while (!stop) {
      try {
        Pager pager = Pager::open(Vfs::platform(), path, OpenMode::ReadWriteUnlocked, jet::PagerOptions(kPageSize));
        Transaction t(pager);
        t.modify(tag)[0] = tag;
        t.commit();
        ++commits;
      } catch (const std::exception& e) {
        fail(e);
      }
    }
  };
  auto reader = [&] {
    while (!stop) {
      try {
        Pager pager = Pager::open(Vfs::platform(), path, OpenMode::ReadOnly, jet::PagerOptions(kPageSize));
        for (int i = 0; i < 20 && !stop; ++i) {
          pager.beginRead();  // looks at the journal
          pager.get(1);
          pager.endRead();
          ++reads;
        }
      } catch (const std::exception& e) {
        fail(e);
      }
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(writer, uint8_t{1});
  threads.emplace_back(writer, uint8_t{2});
  threads.emplace_back(reader);
  threads.emplace_back(reader);
  int removals = 0;  // as seen from here, for the record
  for (bool was = false; Clock::now() < end;) {
    const bool is = Vfs::platform().exists(path + "-journal");
    removals += was && !is;
    was = is;
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  RecordProperty("commits", commits.load());
  RecordProperty("reads", reads.load());
  RecordProperty("removals", removals);
  EXPECT_TRUE(failures.empty()) << failures.size() << " refusals, the first: " << failures.front();
  EXPECT_GT(commits.load(), 20);
  EXPECT_GT(reads.load(), 20);
  EXPECT_FALSE(fs::exists(path + "-journal")) << "the last writer removed it";
  Bytes file = fileBytes();
  EXPECT_EQ(file[1 * kPageSize], 1);
  EXPECT_EQ(file[2 * kPageSize], 2);
}

#ifndef _WIN32

// Runs `child` in a forked process; returns its pid. The child never returns.
template <typename Child>
pid_t spawn(Child child) {
  pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  return pid;
}

TEST_F(PagerFile, AWriterInAnotherProcessLocksTheDatabase) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = spawn([&] {
    Pager pager = Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
  });
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  try {
    Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    ADD_FAILURE() << "opened a database another process writes";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Locked) << e.what();
  }
  EXPECT_EQ(fileBytes(), original);
  (void)!write(release[1], &c, 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NO_THROW(Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize))) << "the lock ends with the process";
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Every transaction writes its number into every page (and now and then
// appends a page with it), so a database holding two numbers is a torn one.
TEST_F(PagerFile, AWriterKilledAtAnyMomentLeavesOneWholeTransaction) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(std::string(3 * kPageSize, '\0').data(), 3 * kPageSize);
  std::mt19937 random(12345);
  int recovered = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t child = spawn([&] {
      Pager pager = Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
      for (uint32_t n = 1;; ++n) {
        Transaction t(pager);
        if (n % 3 == 0) t.append();
        for (uint32_t p = 0; p < pager.pageCount(); ++p) {
          jet::PageImage& page = t.modify(p);
          std::fill(page.begin(), page.end(), static_cast<uint8_t>(n + round * 50));
        }
        t.commit();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed on its own";

    notice_log::Notices told;
    Pager pager = Pager::open(Vfs::platform(), path, OpenMode::ReadWrite, toldTo(told));
    recovered += contains(told.messages(), "undone");
    Bytes file = fileBytes();
    ASSERT_EQ(file.size() % kPageSize, 0u);
    uint8_t value = file[0];
    for (size_t i = 0; i < file.size(); ++i)
      ASSERT_EQ(file[i], value) << "byte " << i << " (page " << i / kPageSize << ") is from another transaction";
  }
  RecordProperty("rounds_that_needed_the_journal", recovered);
}

#endif

}  // namespace
