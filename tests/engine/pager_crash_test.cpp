// Power loss at every write, sync, truncate, create and remove of a sequence
// of transactions: after the reboot and the next open the database must equal,
// byte for byte, the state of the last commit that returned or of the one that
// was cut short, never a mixture, and never less than a returned commit.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/pager/pager.h"
#include "engine/pager/testing/vfs_fault.h"
#include "tests/engine/pager_fixture.h"

namespace {

using namespace pager_test;
using jet::FaultVfs;
using jet::OpenMode;
using jet::Pager;
using jet::SimulatedCrash;
using jet::Transaction;

using Body = std::function<void(Transaction&)>;

struct Shape {
  const char* name;
  uint32_t initialPages;
  std::vector<Body> transactions;
  // Whether some crash point leaves a mixture that only the journal can
  // undo; a lone truncate is one atomic step and never does.
  bool tearsWithoutJournal = true;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

Body changePages(std::vector<uint32_t> pages, uint32_t tag) {
  return [pages, tag](Transaction& t) {
    for (uint32_t p : pages) fillPage(t.modify(p).data(), p, tag);
  };
}

Body appendPages(uint32_t count, uint32_t tag) {
  return [count, tag](Transaction& t) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t p = t.append();
      fillPage(t.modify(p).data(), p, tag);
    }
  };
}

Body truncateTo(uint32_t pages) {
  return [pages](Transaction& t) { t.truncate(pages); };
}

// The transaction's appended pages go to the file before its commit.
Body spill() {
  return [](Transaction& t) { t.spill(); };
}

Body both(Body a, Body b) {
  return [a, b](Transaction& t) {
    a(t);
    b(t);
  };
}

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> pages;
  for (uint32_t p = from; p < to; ++p) pages.push_back(p);
  return pages;
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> table = {
      {"change three pages", 8, {changePages({1, 4, 7}, 1)}},
      {"change every page", 3, {changePages({0, 1, 2}, 1)}},
      {"append pages", 4, {appendPages(3, 1)}},
      {"change and append", 6, {both(changePages({0, 5}, 1), appendPages(2, 1))}},
      {"several in a row",
       5,
       {changePages({2}, 1), both(appendPages(1, 2), changePages({0}, 2)), changePages({2, 3, 5}, 3)}},
      {"large", 80, {both(changePages(range(0, 64), 1), appendPages(16, 1))}},
      {"shrink", 8, {truncateTo(5)}, false},
      {"shrink, change and grow again", 6, {both(both(truncateTo(3), changePages({1}, 1)), appendPages(1, 1))}},
      // Spilled transactions: appended pages written before the commit, the
      // same pages changed again after a spill, a shrink below the old end
      // after one, and a spilled transaction between plain ones.
      {"append and spill", 4, {both(both(appendPages(5, 1), spill()), appendPages(2, 1))}},
      {"change, spill twice and change spilled pages",
       6,
       {both(both(both(changePages({1, 3}, 1), appendPages(3, 1)), spill()),
             both(both(changePages({6, 7}, 2), appendPages(2, 2)), both(spill(), changePages({8, 2}, 3))))}},
      {"spill, then shrink below the old end", 6, {both(both(appendPages(4, 1), spill()), truncateTo(3))}},
      {"spill, shrink into the spilled pages and grow",
       5,
       {both(both(both(appendPages(6, 1), spill()), truncateTo(7)), both(changePages({0}, 2), appendPages(1, 3)))}},
      {"spilled between plain ones",
       4,
       {changePages({1}, 1), both(both(appendPages(3, 2), spill()), changePages({0, 2}, 2)), appendPages(1, 3)}},
  };
  return table;
}

struct CleanRun {
  std::vector<Bytes> states;  // before the first transaction, after each
  uint64_t mutations = 0;     // of the whole run, open and close included
};

// The run without a crash: the states a crash may leave, and its crash points.
CleanRun cleanRun(const Shape& shape) {
  CleanRun run;
  FaultVfs vfs;
  vfs.addFile(kDb, makeDatabase(shape.initialPages));
  run.states.push_back(vfs.contents(kDb));
  {
    Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    for (const Body& body : shape.transactions) {
      Transaction t(pager);
      body(t);
      t.commit();
      run.states.push_back(vfs.contents(kDb));
    }
  }
  run.mutations = vfs.mutations();
  return run;
}

struct CrashResult {
  size_t committed = 0;   // commits that returned before the crash
  bool inCommit = false;  // the crash cut a commit short
};

CrashResult runUntilCrash(FaultVfs& vfs, const Shape& shape, uint64_t crashPoint) {
  CrashResult result;
  vfs.crashAfter(crashPoint);
  try {
    Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
    for (const Body& body : shape.transactions) {
      Transaction t(pager);
      body(t);
      result.inCommit = true;
      t.commit();
      result.inCommit = false;
      ++result.committed;
    }
  } catch (const SimulatedCrash&) {
  }
  return result;
}

struct Mode {
  const char* name;
  FaultVfs::Unsynced unsynced;
  uint64_t seed;
};

const Mode kModes[] = {
    {"unsynced writes dropped", FaultVfs::Unsynced::Drop, 0},
    {"unsynced writes kept", FaultVfs::Unsynced::Keep, 0},
    {"random, seed 1", FaultVfs::Unsynced::Random, 1},
    {"random, seed 2", FaultVfs::Unsynced::Random, 2},
    {"random, seed 3", FaultVfs::Unsynced::Random, 3},
};

class PagerCrash : public ::testing::TestWithParam<Shape> {};

TEST_P(PagerCrash, EveryCrashPointLeavesTheStateBeforeOrAfter) {
  const Shape& shape = GetParam();
  const CleanRun clean = cleanRun(shape);
  ASSERT_GT(clean.mutations, 5u);

  int mixedBeforeRecovery = 0;  // crash points where the journal made the difference
  bool sawBefore = false, sawAfter = false;
  for (const Mode& mode : kModes) {
    for (uint64_t point = 1; point <= clean.mutations; ++point) {
      SCOPED_TRACE(std::string(mode.name) + ", crash after mutation " + std::to_string(point) + " of " +
                   std::to_string(clean.mutations));
      FaultVfs vfs;
      vfs.addFile(kDb, clean.states[0]);
      CrashResult crash = runUntilCrash(vfs, shape, point);
      ASSERT_TRUE(vfs.crashed());
      vfs.reboot(mode.unsynced, mode.seed * 1000 + point);

      std::vector<Bytes> allowed = {clean.states[crash.committed]};
      if (crash.inCommit) allowed.push_back(clean.states[crash.committed + 1]);
      if (whichState(vfs.contents(kDb), allowed) < 0) ++mixedBeforeRecovery;

      {
        Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
        Bytes recovered = vfs.contents(kDb);
        int state = whichState(recovered, allowed);
        ASSERT_GE(state, 0) << "the file is neither the state before nor after the transaction ("
                            << recovered.size() / kPageSize << " pages)";
        (state == 0 ? sawBefore : sawAfter) = true;
        ASSERT_EQ(pager.pageCount(), recovered.size() / kPageSize);
      }
      ASSERT_FALSE(vfs.exists(kJournal)) << "a closed database leaves no journal behind";
    }
  }
  if (shape.tearsWithoutJournal) {
    EXPECT_GT(mixedBeforeRecovery, 0) << "no crash point needed the journal: the test proves nothing";
  }
  EXPECT_TRUE(sawBefore);
  EXPECT_TRUE(sawAfter);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PagerCrash, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// Crash points inside the commit of `shape` that leave a hot journal behind
// (the raw file after the reboot is a mixture of before and after).
std::vector<uint64_t> hotCrashPoints(const Shape& shape, const CleanRun& clean) {
  std::vector<uint64_t> points;
  for (uint64_t point = 1; point <= clean.mutations; ++point) {
    FaultVfs vfs;
    vfs.addFile(kDb, clean.states[0]);
    runUntilCrash(vfs, shape, point);
    vfs.reboot(FaultVfs::Unsynced::Random, point);
    if (whichState(vfs.contents(kDb), clean.states) < 0 && vfs.exists(kJournal)) points.push_back(point);
  }
  return points;
}

TEST(PagerCrashDuringRecovery, ACrashWhileUndoingIsUndoneByTheNextOpen) {
  const Shape& shape = shapes()[3];  // change and append
  const CleanRun clean = cleanRun(shape);
  std::vector<uint64_t> points = hotCrashPoints(shape, clean);
  ASSERT_FALSE(points.empty());

  for (uint64_t point : points) {
    FaultVfs first;
    first.addFile(kDb, clean.states[0]);
    runUntilCrash(first, shape, point);
    first.reboot(FaultVfs::Unsynced::Random, point);
    const Bytes database = first.contents(kDb);
    const Bytes journal = first.contents(kJournal);

    // How many mutations the recovery makes, then a crash at each of them.
    uint64_t recoveryMutations = 0;
    {
      FaultVfs probe;
      probe.addFile(kDb, database);
      probe.addFile(kJournal, journal);
      Pager pager = Pager::open(probe, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
      recoveryMutations = probe.mutations();
    }
    ASSERT_GT(recoveryMutations, 2u);
    for (uint64_t again = 1; again <= recoveryMutations; ++again) {
      SCOPED_TRACE("commit crash " + std::to_string(point) + ", recovery crash " + std::to_string(again));
      FaultVfs vfs;
      vfs.addFile(kDb, database);
      vfs.addFile(kJournal, journal);
      vfs.crashAfter(again);
      try {
        Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
      } catch (const SimulatedCrash&) {
      }
      vfs.reboot(FaultVfs::Unsynced::Random, again * 7919 + point);
      Pager pager = Pager::open(vfs, kDb, OpenMode::ReadWrite, jet::PagerOptions(kPageSize));
      ASSERT_EQ(vfs.contents(kDb), clean.states[0]);
    }
  }
}

TEST(PagerCrashReadOnlyOpen, AReaderUndoesAnInterruptedCommitBeforeReadingAPage) {
  const Shape& shape = shapes()[0];  // change three pages
  const CleanRun clean = cleanRun(shape);
  std::vector<uint64_t> points = hotCrashPoints(shape, clean);
  ASSERT_FALSE(points.empty());
  for (uint64_t point : points) {
    FaultVfs vfs;
    vfs.addFile(kDb, clean.states[0]);
    runUntilCrash(vfs, shape, point);
    vfs.reboot(FaultVfs::Unsynced::Random, point);
    notice_log::Notices told;
    jet::PagerOptions options(kPageSize);
    options.onNotice = told.sink();
    Pager reader = Pager::open(vfs, kDb, OpenMode::ReadOnly, options);
    for (uint32_t p = 0; p < shape.initialPages; ++p)
      ASSERT_EQ(*reader.get(p), pageOf(clean.states[0], p)) << "page " << p;
    EXPECT_TRUE(contains(told.messages(), "undone")) << "the recovery must be reported";
    ASSERT_EQ(told.all.size(), 1u) << ::testing::PrintToString(told.messages());
    EXPECT_EQ(told.all[0].kind, jet::Notice::Kind::JournalUndone);
    EXPECT_FALSE(vfs.exists(kJournal));
  }
}

}  // namespace
