// Power loss at every write, flush, truncate, create, remove and rename of each
// kind of change a user makes to the notes database: insert (memo in the row
// and chained), update (memo growing into a chain and shrinking back into the
// row), delete one, delete all, compaction, an import into the empty table,
// imports whose one transaction spills to the file as it goes, and a batched
// import. After the
// reboot and the next open the database must be, dump for dump and byte for
// byte, the state before the interrupted transaction or the state after it,
// pass the structure check, and leave no journal behind. At a sample of the
// points the crashed files are also put on the real disk, where `notabix-db
// check` must recover them and report them sound and mdb-export must read the
// same notes.
//
// The run in the test command tries every point of the small changes and a
// stride of the large ones. NOTABIX_FULL_CRASH_SWEEP=1 tries every point of
// every kind under every way of losing unflushed writes, with the disk checks
// at every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

#include "engine/compact/compact.h"
#include "tests/engine/durability_fixture.h"
#include "tools/notabix-db/command.h"
#include "store/notes_schema.h"
#include "tests/engine/told_notices.h"

namespace notes = store::schema;

namespace durability_test {
namespace {

using jet::FaultVfs;
using jet::SimulatedCrash;

// An import in batches commits this many records per transaction; a crash
// keeps every whole batch and nothing of a partial one.
constexpr size_t kImportBatch = 1000;

bool fullSweep() {
  const char* value = std::getenv("NOTABIX_FULL_CRASH_SWEEP");
  return value && *value && std::string(value) != "0";
}

// Called by an operation each time one of its transactions has returned.
using Committed = std::function<void()>;

struct Kind {
  const char* name;
  std::function<Bytes()> initial;
  std::function<void(FaultVfs&, const Committed&)> run;
  // Points tried by the fast run: 0 for all of them, else about this many,
  // spread evenly.
  size_t fastPoints;
  // Compaction is run once more after the disk check: one that a crash cut
  // short is no obstacle to the next.
  bool compactsAgain = false;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

const Bytes& baseDatabase() {
  static const Bytes bytes = notesDatabase(24);
  return bytes;
}

// Every other one of 40 notes deleted: compaction has space to give back.
const Bytes& sparseDatabase() {
  static const Bytes bytes = [] {
    FaultVfs vfs;
    vfs.addFile(kDb, notesDatabase(40));
    {
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs, jet::Durability::None);
      for (int64_t n = 1; n <= 40; n += 2) db.remove(notes::kTable, n);
    }
    return vfs.contents(kDb);
  }();
  return bytes;
}

jet::Database openVault(FaultVfs& vfs) { return jet::Database::openForWriting(kDb, kPassword, vfs); }

// An import handed over row by row whose transaction spills its appended
// pages to the file every few pages (jet::Pager::spill()), many times over.
void importSpilling(FaultVfs& vfs, uint32_t records) {
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.spillPages = 8;
  jet::Database db = jet::Database::open(kDb, kPassword, vfs, options);
  std::vector<jet::Value> row;
  uint32_t n = 0;
  db.insertAll(notes::kTable, [&]() -> std::vector<jet::Value>* {
    if (n == records) return nullptr;
    row = jet::WriteTransaction::rowFromFields(db.table(notes::kTable), noteFields(1000 + n, n % 50 == 0 ? 3000 : 30));
    ++n;
    return &row;
  });
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"insert with the memo in the row", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         db.insert(notes::kTable, noteFields(100, 20));
         committed();
       },
       0},
      {"insert with a chained memo", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         db.insert(notes::kTable, noteFields(101, 9000));
         committed();
       },
       0},
      {"update growing a memo into a chain", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         ASSERT_TRUE(db.update(notes::kTable, 4, {{notes::kRemark, memoOf(9000, 7)}}));  // was 20 characters
         committed();
       },
       0},
      {"update shrinking a chained memo into the row", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         ASSERT_TRUE(db.update(notes::kTable, 6, {{notes::kRemark, memoOf(10, 8)}}));  // was 9,000 characters
         committed();
       },
       0},
      {"delete a note with a chained memo", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         ASSERT_TRUE(db.remove(notes::kTable, 10));
         committed();
       },
       0},
      {"delete all", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         db.removeAll(notes::kTable);
         committed();
       },
       0},
      {"compaction", sparseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database::openForWriting(kDb, kPassword, vfs).compact();
         committed();
       },
       0, true},
      {"import of 1,200 records into the empty table, indexes built at the end", [] { return notesDatabase(0); },
       [](FaultVfs& vfs, const Committed& committed) {
         jet::Database db = openVault(vfs);
         std::vector<std::vector<jet::Value>> rows;
         for (uint32_t n = 0; n < 1200; ++n)
           rows.push_back(jet::WriteTransaction::rowFromFields(db.table(notes::kTable),
                                                               noteFields(1000 + n, n % 50 == 0 ? 3000 : 30)));
         db.insertAll(notes::kTable, rows);
         committed();
       },
       0},
      {"import of 1,200 records one at a time into the empty table, spilling", [] { return notesDatabase(0); },
       [](FaultVfs& vfs, const Committed& committed) {
         importSpilling(vfs, 1200);
         committed();
       },
       0},
      {"import of 600 records one at a time into a filled table, spilling", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         importSpilling(vfs, 600);
         committed();
       },
       0},
      {"import of 2,300 records in batches", baseDatabase,
       [](FaultVfs& vfs, const Committed& committed) {
         std::vector<jet::Database::Fields> records;
         for (uint32_t n = 0; n < 2300; ++n) records.push_back(noteFields(1000 + n, n % 50 == 0 ? 3000 : 30));
         jet::Database db = openVault(vfs);
         for (size_t start = 0; start < records.size(); start += kImportBatch) {
           jet::WriteTransaction w = db.write();
           for (size_t i = start; i < std::min(records.size(), start + kImportBatch); ++i) {
             std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(w.table(notes::kTable), records[i]);
             w.insertRow(notes::kTable, row);
           }
           w.commit();
           committed();
         }
       },
       40},
  };
  return table;
}

// One state the database may be left in: before the operation or after one of
// its transactions.
struct State {
  Bytes bytes;
  std::string dump;
  Records records;
};

struct CleanRun {
  std::vector<State> states;
  uint64_t mutations = 0;  // crash points of the whole operation, open and close included
};

State stateOf(FaultVfs& vfs) { return {vfs.contents(kDb), dumpOf(vfs), recordsOf(vfs)}; }

CleanRun cleanRun(const Kind& kind) {
  CleanRun run;
  FaultVfs vfs;
  vfs.addFile(kDb, kind.initial());
  run.states.push_back(stateOf(vfs));
  const uint64_t before = vfs.mutations();
  kind.run(vfs, [&] { run.states.push_back(stateOf(vfs)); });
  run.mutations = vfs.mutations() - before;
  return run;
}

struct Mode {
  const char* name;
  FaultVfs::Unsynced unsynced;
  uint64_t seed;
};

const Mode kDrop{"unflushed writes dropped", FaultVfs::Unsynced::Drop, 0};
const Mode kKeep{"unflushed writes kept", FaultVfs::Unsynced::Keep, 0};
const Mode kTorn1{"unflushed writes torn, seed 1", FaultVfs::Unsynced::Random, 1};
const Mode kTorn2{"unflushed writes torn, seed 2", FaultVfs::Unsynced::Random, 2};
const Mode kTorn3{"unflushed writes torn, seed 3", FaultVfs::Unsynced::Random, 3};

std::vector<uint64_t> pointsToTry(uint64_t total, size_t wanted) {
  std::vector<uint64_t> points;
  if (wanted == 0 || wanted >= total) {
    for (uint64_t p = 1; p <= total; ++p) points.push_back(p);
    return points;
  }
  // Evenly spread, always with the last point (the end of the last commit).
  for (size_t i = 1; i <= wanted; ++i) points.push_back(std::max<uint64_t>(1, total * i / wanted));
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

struct Tally {
  size_t tried = 0, before = 0, after = 0, journalUndid = 0, checkedOnDisk = 0;
};

// The crashed files put on the real disk: notabix-db check must roll the
// interrupted transaction back and find the file sound, the result must be
// the same state as in memory, and mdb-export must read its notes.
void checkOnDisk(const Bytes& database, const std::optional<Bytes>& journal, const State& expected) {
  ScratchDir dir("durability");
  const fs::path path = dir.path() / "_.udb";
  writeFile(path, database);
  if (journal) writeFile(jet::journal::pathFor(path.string()), *journal);

  const notabix_db::Command* check = notabix_db::findCommand("check");
  ASSERT_NE(check, nullptr);
  std::ostringstream out, err;
  const int exitCode = notabix_db::runCommand(*check, {path.string(), "--password", kPassword}, out, err);
  ASSERT_EQ(exitCode, notabix_db::kExitOk) << out.str() << err.str();
  EXPECT_EQ(out.str(), "ok\n");
  EXPECT_FALSE(journalCouldUndo(jet::Vfs::platform(), path.string()))
      << "the check must leave no journal that could undo anything";
  ASSERT_TRUE(readFile(path) == expected.bytes) << "recovery on disk ended elsewhere than in memory";
#ifndef _WIN32
  EXPECT_EQ(mdbExport(path), expected.records);
#endif
}

void sweep(const Kind& kind, const std::vector<Mode>& modes, size_t pointsPerMode, size_t diskChecksPerMode) {
  const auto started = std::chrono::steady_clock::now();
  const CleanRun clean = cleanRun(kind);
  ASSERT_GE(clean.states.size(), 2u);
  // Every state a crash may leave must itself be sound.
  for (size_t i = 0; i < clean.states.size(); ++i) {
    FaultVfs vfs;
    vfs.addFile(kDb, clean.states[i].bytes);
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    std::vector<std::string> faults = jet::checkDatabase(pager);
    ASSERT_TRUE(faults.empty()) << "state " << i << ":\n" << joined(faults);
  }

  const std::vector<uint64_t> points = pointsToTry(clean.mutations, pointsPerMode);
  const size_t diskEvery = diskChecksPerMode == 0 ? 0 : std::max<size_t>(1, points.size() / diskChecksPerMode);
  Tally tally;
  for (const Mode& mode : modes) {
    for (size_t i = 0; i < points.size(); ++i) {
      const uint64_t point = points[i];
      SCOPED_TRACE(std::string(kind.name) + ", " + mode.name + ", power lost at mutation " +
                   std::to_string(point) + " of " + std::to_string(clean.mutations));
      FaultVfs vfs;
      vfs.addFile(kDb, clean.states[0].bytes);
      size_t committed = 0;
      vfs.crashAfter(point);
      try {
        kind.run(vfs, [&] { ++committed; });
      } catch (const SimulatedCrash&) {
      }
      ASSERT_TRUE(vfs.crashed());
      vfs.reboot(mode.unsynced, mode.seed * 100003 + point);
      ++tally.tried;

      std::vector<size_t> allowed = {committed};
      if (committed + 1 < clean.states.size()) allowed.push_back(committed + 1);
      auto stateWithBytes = [&](const Bytes& bytes) -> std::optional<size_t> {
        for (size_t s : allowed)
          if (clean.states[s].bytes == bytes) return s;
        return std::nullopt;
      };
      const Bytes raw = vfs.contents(kDb);
      const std::optional<Bytes> journal =
          vfs.exists(kJournal) ? std::optional<Bytes>(vfs.contents(kJournal)) : std::nullopt;
      const bool neededTheJournal = !stateWithBytes(raw).has_value();

      std::vector<std::string> warnings;
      std::string dump;
      {
        jet::Database db = jet::Database::open(kDb, kPassword, vfs);
        warnings = notice_log::messages(db.takeNotices());
        std::ostringstream out;
        notabix_db::writeDatabaseJson(db, out);
        dump = out.str();
      }
      auto byDump = std::find_if(allowed.begin(), allowed.end(),
                                 [&](size_t s) { return clean.states[s].dump == dump; });
      ASSERT_NE(byDump, allowed.end()) << "after " << committed << " transactions returned, the dump matches "
                                       << "neither the state before nor after the next one:\n"
                                       << dump;
      const std::optional<size_t> reached = stateWithBytes(vfs.contents(kDb));
      ASSERT_TRUE(reached.has_value()) << "the dump matches but the file differs in bytes";
      ASSERT_EQ(clean.states[*reached].dump, dump);  // compaction: two states, one dump
      ASSERT_FALSE(journalCouldUndo(vfs)) << "the open must leave no journal that could undo anything";
      {
        jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
        std::vector<std::string> faults = jet::checkDatabase(pager);
        ASSERT_TRUE(faults.empty()) << joined(faults);
      }
      if (neededTheJournal) {
        ++tally.journalUndid;
        EXPECT_EQ(*reached, committed) << "a file cut off mid-transaction goes back, never forward";
        ASSERT_EQ(warnings.size(), 1u) << "the undoing is reported";
        EXPECT_NE(warnings[0].find("undone"), std::string::npos) << warnings[0];
      }
      (*reached == committed ? tally.before : tally.after)++;

      if (diskEvery && i % diskEvery == diskEvery / 2) {
        ++tally.checkedOnDisk;
        checkOnDisk(raw, journal, clean.states[*reached]);
        if (::testing::Test::HasFatalFailure()) return;
        if (kind.compactsAgain) {
          jet::Database::openForWriting(kDb, kPassword, vfs).compact();
          EXPECT_FALSE(journalCouldUndo(vfs));
          EXPECT_EQ(dumpOf(vfs), dump);
        }
      }
    }
  }
  EXPECT_GT(tally.journalUndid, 0u) << "no crash point needed the journal: the sweep proves nothing";
  EXPECT_GT(tally.after, 0u);
  EXPECT_GT(tally.before, 0u);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ sweep    ] " << kind.name << ": " << clean.mutations << " crash points, " << points.size()
            << " tried under " << modes.size() << " way(s) of losing unflushed writes = " << tally.tried
            << " crashes; ended before " << tally.before << ", after " << tally.after << "; journal undid "
            << tally.journalUndid << "; checked on disk " << tally.checkedOnDisk << "; " << seconds << " s\n";
  ::testing::Test::RecordProperty("crash_points", static_cast<int>(clean.mutations));
  ::testing::Test::RecordProperty("crashes_tried", static_cast<int>(tally.tried));
}

class DurabilityCrash : public ::testing::TestWithParam<Kind> {};

// Every point of the small changes under dropped, kept and torn writes; a
// stride of the large ones under torn writes.
TEST_P(DurabilityCrash, EveryCrashPointEndsBeforeOrAfter) {
  if (fullSweep()) GTEST_SKIP() << "the full sweep runs instead";
  const Kind& kind = GetParam();
  if (kind.fastPoints == 0)
    sweep(kind, {kDrop, kKeep, kTorn1}, 0, 3);
  else
    sweep(kind, {kTorn1}, kind.fastPoints, 3);
}

TEST_P(DurabilityCrash, FullSweep) {
  if (!fullSweep()) GTEST_SKIP() << "set NOTABIX_FULL_CRASH_SWEEP=1 to try every point under every mode";
  sweep(GetParam(), {kDrop, kKeep, kTorn1, kTorn2, kTorn3}, 0, SIZE_MAX);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DurabilityCrash, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) {
                               name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
                               upper = false;
                             } else {
                               upper = true;
                             }
                           }
                           return name;
                         });

}  // namespace
}  // namespace durability_test
