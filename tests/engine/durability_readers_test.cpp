// Readers beside a writer that commits: a reader sees the database as it was
// before a commit or as it is after it, never half of it. In memory, a reader
// is started at every step of each kind of commit (and, in a second run, kept
// reading across the steps that follow); on the disk, a writer commits in a
// loop in one thread while notabix-db check and dump run in a loop in
// another. Waiting is bounded: what cannot wait gets IoError Locked, "in use
// by another program", never "damaged".
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/engine/durability_fixture.h"
#include "tools/notabix-db/command.h"
#include "store/notes_schema.h"
#include "tests/engine/told_notices.h"

namespace notes = store::schema;

namespace durability_test {
namespace {

using jet::FaultVfs;

jet::Database::Options noWaiting(jet::Access access) {
  jet::Database::Options options;
  options.access = access;
  options.busyTimeout = std::chrono::milliseconds{0};
  return options;
}

// 24 notes of every memo size, every third one deleted: compaction has space
// to give back.
const Bytes& initialDatabase() {
  static const Bytes bytes = [] {
    FaultVfs vfs;
    vfs.addFile(kDb, notesDatabase(24));
    {
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs, jet::Durability::None);
      for (int64_t n = 1; n <= 24; n += 3) db.remove(notes::kTable, n);
    }
    return vfs.contents(kDb);
  }();
  return bytes;
}

struct Change {
  const char* name;
  std::function<void(jet::Database&)> run;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> table = {
      {"insert with a chained memo", [](jet::Database& db) { db.insert(notes::kTable, noteFields(300, 9000)); }},
      {"update growing a memo into a chain",
       [](jet::Database& db) { db.update(notes::kTable, 5, {{notes::kRemark, memoOf(9000, 3)}}); }},
      {"delete all", [](jet::Database& db) { db.removeAll(notes::kTable); }},
      {"compaction", [](jet::Database& db) { db.compact(); }},
  };
  return table;
}

// What a reader got: the dump it read, or the error it was given.
struct Reading {
  std::optional<std::string> dump;
  std::string error;
  bool locked = false;
};

Reading readThrough(jet::Database& reader) {
  Reading r;
  try {
    std::ostringstream out;
    notabix_db::writeDatabaseJson(reader, out);
    r.dump = out.str();
  } catch (const jet::IoError& e) {
    r.locked = e.kind() == jet::IoError::Kind::Locked;
    r.error = e.what();
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// A reader handle opened before the commit reads the whole database at every
// step of it (a fresh read transaction each time).
TEST(DurabilityReaders, AReaderAtEveryStepOfACommitSeesBeforeOrAfter) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    FaultVfs vfs;
    vfs.addFile(kDb, initialDatabase());
    const std::string before = dumpOf(vfs);
    jet::Database writer = jet::Database::open(kDb, kPassword, vfs, noWaiting(jet::Access::ReadWrite));
    jet::Database reader = jet::Database::open(kDb, kPassword, vfs, noWaiting(jet::Access::ReadOnly));
    std::vector<Reading> readings;
    vfs.observeMutations([&] { readings.push_back(readThrough(reader)); });
    change.run(writer);
    vfs.observeMutations({});
    const std::string after = dumpOf(vfs);  // compaction: the same as before

    size_t sawBefore = 0, sawAfter = 0, waited = 0;
    for (size_t step = 0; step < readings.size(); ++step) {
      const Reading& r = readings[step];
      SCOPED_TRACE("step " + std::to_string(step + 1) + " of " + std::to_string(readings.size()));
      if (!r.dump) {
        EXPECT_TRUE(r.locked) << "a reader may only be told to wait: " << r.error;
        EXPECT_NE(r.error.find("in use by another program"), std::string::npos) << r.error;
        ++waited;
        continue;
      }
      if (*r.dump == before) ++sawBefore;
      else if (*r.dump == after) ++sawAfter;
      else ADD_FAILURE() << "the reader saw neither the database before the commit nor after it";
    }
    EXPECT_GT(sawBefore, 0u);
    EXPECT_GT(waited, 0u) << "no step wrote in place: the test proves nothing";
    const std::vector<std::string> told = notice_log::messages(reader.takeNotices());
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
  }
}

// A read transaction begun at some step of the commit and held while the
// commit goes on: the writer does not write in place under it (it gives up,
// Locked, the file unchanged), or the reader was told to wait; what the
// reader reads at the end, inside its transaction, is whole.
TEST(DurabilityReaders, AReadTransactionHeldAcrossACommitSeesOneState) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    uint64_t steps = 0;
    {
      FaultVfs vfs;
      vfs.addFile(kDb, initialDatabase());
      jet::Database writer = jet::Database::open(kDb, kPassword, vfs, noWaiting(jet::Access::ReadWrite));
      const uint64_t start = vfs.mutations();
      change.run(writer);
      steps = vfs.mutations() - start;
    }
    size_t writerStopped = 0;
    for (uint64_t begin = 1; begin <= steps; ++begin) {
      SCOPED_TRACE("reading from step " + std::to_string(begin));
      FaultVfs vfs;
      vfs.addFile(kDb, initialDatabase());
      const std::string before = dumpOf(vfs);
      jet::Database writer = jet::Database::open(kDb, kPassword, vfs, noWaiting(jet::Access::ReadWrite));
      jet::Database reader = jet::Database::open(kDb, kPassword, vfs, noWaiting(jet::Access::ReadOnly));
      std::optional<jet::ReadTransaction> reading;
      std::optional<Reading> first;
      uint64_t step = 0;
      vfs.observeMutations([&] {
        if (++step != begin) return;
        try {
          reading.emplace(reader.read());
          first = readThrough(reader);  // joins the open transaction
        } catch (const jet::IoError& e) {
          EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
        }
      });
      bool committed = true;
      try {
        change.run(writer);
      } catch (const jet::IoError& e) {
        EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
        committed = false;
        ++writerStopped;
      }
      vfs.observeMutations({});
      if (!reading) continue;
      const Reading last = readThrough(reader);
      ASSERT_TRUE(first->dump && last.dump) << first->error << last.error;
      EXPECT_EQ(*first->dump, *last.dump) << "one read transaction, one state";
      if (!committed) EXPECT_EQ(*last.dump, before) << "the writer gave up before it wrote anything";
      reading.reset();
      if (!committed) EXPECT_EQ(dumpOf(vfs), before);
    }
    EXPECT_GT(writerStopped, 0u) << "no reader ever held the writer back: the test proves nothing";
  }
}

// On the disk, with real locks: one thread commits in a loop, another runs
// notabix-db check and dump in a loop. Every check says "ok" and every dump
// is whole; should a wait ever run out, the error says the database is in
// use, never that it is damaged.
TEST(DurabilityReaders, CheckAndDumpBesideAWriterCommittingInALoopNeverSeeDamage) {
  ScratchDir dir("readers");
  const fs::path path = dir.path() / "_.udb";
  writeFile(path, notesDatabase(24));
  std::atomic<bool> writing{true};
  std::string writerError;
  std::thread writer([&] {
    try {
      jet::Database db = jet::Database::openForWriting(path.string(), kPassword);
      int64_t last = 0;
      for (uint32_t n = 0; n < 120; ++n) {
        if (n % 3 == 2) db.remove(notes::kTable, last);
        else last = db.insert(notes::kTable, noteFields(1000 + n, n % 2 ? 20 : 6000));
      }
    } catch (const std::exception& e) {
      writerError = e.what();
    }
    writing = false;
  });

  const notabix_db::Command* check = notabix_db::findCommand("check");
  const notabix_db::Command* dump = notabix_db::findCommand("dump");
  ASSERT_NE(check, nullptr);
  ASSERT_NE(dump, nullptr);
  size_t checks = 0, dumps = 0, waitsRanOut = 0;
  for (bool last = false; !last;) {
    last = !writing;  // one more round after the writer has finished
    for (const notabix_db::Command* command : {check, dump}) {
      std::ostringstream out, err;
      const int exitCode = notabix_db::runCommand(*command, {path.string(), "--password", kPassword}, out, err);
      if (exitCode != notabix_db::kExitOk) {
        EXPECT_NE(err.str().find("in use by another program"), std::string::npos)
            << command->name << " failed for another reason:\n" << out.str() << err.str();
        ++waitsRanOut;
        continue;
      }
      EXPECT_EQ(err.str(), "") << command->name;
      if (command == check) {
        EXPECT_EQ(out.str(), "ok\n");
        ++checks;
      } else {
        EXPECT_NE(out.str().find(notes::kTable), std::string::npos);
        ++dumps;
      }
    }
  }
  writer.join();
  EXPECT_EQ(writerError, "") << "the writer waits for the readers, it does not fail";
  EXPECT_GT(checks + dumps, 0u);
  std::cout << "[ readers  ] " << checks << " checks and " << dumps << " dumps beside 120 commits; " << waitsRanOut
            << " waits ran out\n";
  EXPECT_EQ(jet::Database::checkFile(path.string(), kPassword), std::vector<std::string>{});
}

}  // namespace
}  // namespace durability_test
