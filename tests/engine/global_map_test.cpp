// The global usage map (page 1, row 0) covers every page of the file, as
// Access keeps it, through growth, edits and compaction, in its inline and
// its reference form; a file an older build wrote (a map over pages 0-511
// only) is brought into line by the next write or compaction; and another
// Jet writer that moves the map's range as it appends (Jackcess's rule,
// simulated here) leaves a file that passes the check, whose map our next
// write brings back over the whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/data_page.h"
#include "engine/global_usage_map.h"
#include "engine/jet_format.h"
#include "engine/usage_map.h"
#include "engine/write_space.h"
#include "tests/engine/writer_fixture.h"

namespace writer_test {
namespace {

using jet::FaultVfs;

// The map as the file holds it, decoded here on its own.
struct GlobalMap {
  bool reference = false;
  uint64_t first = 0, end = 0;  // the range [first, end)
  size_t rowSize = 0;
  std::set<uint64_t> free;  // every page listed, past the end of the file too
  uint32_t pageCount = 0;
};

jet::ByteSpan rowZero(const jet::PageImage& page) {
  jet::DataPage holder(page, 1);
  return holder.rowBytes(holder.slot(0));
}

GlobalMap readGlobalMap(jet::Vfs& vfs, const std::string& path) {
  jet::Pager pager = jet::Pager::open(vfs, path, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
  GlobalMap map;
  map.pageCount = pager.pageCount();
  jet::PageRef page = pager.get(1);
  jet::ByteSpan row = rowZero(*page);
  map.rowSize = row.size();
  auto addBits = [&](jet::ByteSpan bits, uint64_t first) {
    for (size_t i = 0; i < bits.size() * 8; ++i)
      if (bits[i / 8] & (1u << (i % 8))) map.free.insert(first + i);
  };
  if (row[0] == 0) {
    map.first = jet::u32At(row, 1, "start");
    map.end = map.first + (row.size() - 5) * 8;
    addBits(row.subspan(5), map.first);
  } else {
    map.reference = true;
    const uint64_t span = (pager.pageSize() - 4) * 8;
    map.end = (row.size() - 1) / 4 * span;
    for (size_t k = 0; 1 + 4 * k + 4 <= row.size(); ++k)
      if (uint32_t bitmap = jet::u32At(row, 1 + 4 * k, "map page")) {
        jet::PageRef bits = pager.get(bitmap);
        EXPECT_EQ((*bits)[0], 5) << "page " << bitmap << " of the global map is no usage-map page";
        addBits(jet::ByteSpan(*bits).subspan(4), k * span);
      }
  }
  return map;
}

// Access's shape: from page 0 over every page, and inline, the pages from
// the end of the file to the end of the range free; and (unless `check` is
// off, where a later step checks the file) no page in use marked free.
void expectCoversWholeFile(jet::Vfs& vfs, const std::string& path, const std::string& when, bool check = true) {
  GlobalMap map = readGlobalMap(vfs, path);
  EXPECT_EQ(map.first, 0u) << when;
  EXPECT_GE(map.end, map.pageCount) << when;
  if (!map.reference) {
    for (uint64_t p = map.pageCount; p < map.end; ++p) EXPECT_TRUE(map.free.count(p)) << when << ": page " << p;
  }
  if (check) EXPECT_SOUND(vfs, path);
}

std::vector<std::vector<jet::Value>> noteRows(const jet::TableDef& def, size_t count, size_t remarkLength,
                                              uint32_t seed) {
  std::vector<std::vector<jet::Value>> rows;
  rows.reserve(count);
  for (size_t i = 0; i < count; ++i)
    rows.push_back(jet::WriteTransaction::rowFromFields(
        def, fieldsOf({u"网站账号", textOfLength(12, seed + uint32_t(i), true),
                       textOfLength(remarkLength + i % 7, seed + uint32_t(i), false)})));
  return rows;
}

void addNotes(jet::Database& db, size_t count, size_t remarkLength, uint32_t seed = 1) {
  auto rows = noteRows(db.table(notes::kTable), count, remarkLength, seed);
  db.insertAll(notes::kTable, rows);
}

// A file grown past 512 pages, its notes all removed once and added again,
// so that pages below 512 (index pages released by the removal) are free.
void makeGrownFile(jet::Vfs& vfs, const std::string& path) {
  createNotes(vfs, path);
  jet::Database db = jet::Database::openForWriting(path, kPassword, vfs);
  addNotes(db, 1000, 200);
  db.removeAll(notes::kTable);
  addNotes(db, 3000, 600, 7);
}

// The map an older build kept: 69 bytes over pages 0-511, listing what was
// free among them, whatever the size of the file.
void writeOlderBuildsMap(jet::Vfs& vfs, const std::string& path) {
  GlobalMap now = readGlobalMap(vfs, path);
  jet::Pager pager = jet::Pager::open(vfs, path, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
  jet::Transaction t(pager);
  Bytes row(69, 0);
  for (uint64_t p : now.free)
    if (p < 512) row[5 + p / 8] |= uint8_t(1u << (p % 8));
  ASSERT_TRUE(jet::replaceRow(t.modify(1), 0, row, 0));
  t.commit();
}

// Another Jet writer's rule for the global map (Jackcess: UsageMap's inline
// handler, with pages outside the range taken as free, and PageChannel's
// allocation): it appends pages at the end and clears their bits. A page past
// the range moves the range: when the map lists no free page, to start at
// that page with the whole new range free; otherwise to start half a range
// before it, every page from the old range's end to the new one's marked
// free. Marks kept are those the new range still holds. A page it releases
// is marked free when the range holds it.
class OtherJetWriter {
 public:
  OtherJetWriter(jet::Vfs& vfs, const std::string& path)
      : pager_(jet::Pager::open(vfs, path, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize))), transaction_(pager_) {}

  uint32_t appendPage() {
    uint32_t page = pager_.append();  // its content does not matter here: nothing refers to it
    if (inRange(page)) {
      setBit(page, false);
      return page;
    }
    std::vector<uint64_t> free = listed();
    if (free.empty() || page > free.back()) {
      uint64_t oldEnd = end();
      moveStart(free.empty() ? page : page - bits() / 2, free);
      for (uint64_t p = free.empty() ? start() : oldEnd; p < end(); ++p) setBit(p, true);
      setBit(page, false);
    }
    return page;
  }
  void release(uint32_t page) {
    if (inRange(page)) setBit(page, true);
  }
  void commit() { transaction_.commit(); }

 private:
  uint8_t* row() {
    jet::PageImage& page = pager_.modify(1);
    jet::DataPage holder(page, 1);
    return page.data() + holder.slot(0).start;
  }
  size_t bits() { return (rowZero(*pager_.get(1)).size() - 5) * 8; }
  uint64_t start() { return jet::u32At(rowZero(*pager_.get(1)), 1, "start"); }
  uint64_t end() { return start() + bits(); }
  bool inRange(uint64_t page) { return page >= start() && page < end(); }
  void setBit(uint64_t page, bool on) {
    uint64_t bit = page - start();
    if (on) row()[5 + bit / 8] |= uint8_t(1u << (bit % 8));
    else row()[5 + bit / 8] &= uint8_t(~(1u << (bit % 8)));
  }
  std::vector<uint64_t> listed() {
    std::vector<uint64_t> pages;
    jet::PageRef page = pager_.get(1);
    jet::ByteSpan r = rowZero(*page);
    for (size_t i = 0; i < bits(); ++i)
      if (r[5 + i / 8] & (1u << (i % 8))) pages.push_back(start() + i);
    return pages;
  }
  void moveStart(uint64_t newStart, const std::vector<uint64_t>& keep) {
    uint8_t* r = row();
    std::fill(r + 5, r + 5 + bits() / 8, 0);
    jet::putU32(r + 1, uint32_t(newStart));
    for (uint64_t p : keep)
      if (inRange(p)) setBit(p, true);
  }

  jet::Pager pager_;
  jet::Transaction transaction_;
};

// Another writer appends `count` pages and releases every tenth of them.
void otherWriterAppends(jet::Vfs& vfs, const std::string& path, uint32_t count) {
  OtherJetWriter other(vfs, path);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t page = other.appendPage();
    if (i % 10 == 3) other.release(page);
  }
  other.commit();
}

TEST(GlobalMap, InlineRowGrowsAsAccessWritesIt) {
  // Access's files: up to 512 pages a 69-byte row (0-511); testV2000.mdb,
  // 743 pages: 101 bytes (0-767).
  for (auto [pages, rowSize] : {std::pair<uint32_t, size_t>{24, 69}, {512, 69}, {743, 101}, {769, 133}}) {
    FaultVfs vfs;
    createNotes(vfs, kDb);
    {
      jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
      jet::Transaction t(pager);
      while (pager.pageCount() < pages) t.append();  // pages nothing refers to
      jet::writeGlobalUsageMap(pager, {});
      t.commit();
    }
    GlobalMap map = readGlobalMap(vfs, kDb);
    EXPECT_FALSE(map.reference);
    EXPECT_EQ(map.rowSize, rowSize) << pages << " pages";
    expectCoversWholeFile(vfs, kDb, std::to_string(pages) + " pages");
  }
}

TEST(GlobalMap, CoversEveryPageAsTheFileGrowsIsEditedAndCompacted) {
  struct Case {
    size_t notes, remarkLength;
    bool large;  // walked by the check once, after the compaction (which checks it too)
  };
  for (Case c : {Case{3000, 900, false}, Case{100000, 10, true}}) {
    const std::string what = std::to_string(c.notes) + " notes";
    FaultVfs vfs;
    createNotes(vfs, kDb);
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    addNotes(db, c.notes, c.remarkLength);
    ASSERT_GT(readGlobalMap(vfs, kDb).pageCount, 512u) << what;
    expectCoversWholeFile(vfs, kDb, what + ", grown", !c.large);

    for (int64_t id = 1; id <= 40; ++id) db.remove(notes::kTable, id * 7);
    db.update(notes::kTable, 3, {{notes::kRemark, jet::Value(textOfLength(5000, 3, true))}});
    db.insert(notes::kTable, fieldsOf({u"c", u"t", textOfLength(9000, 9, true)}));
    expectCoversWholeFile(vfs, kDb, what + ", edited", !c.large);

    if (!c.large) {
      db.removeAll(notes::kTable);  // releases index pages: marked free
      GlobalMap emptied = readGlobalMap(vfs, kDb);
      EXPECT_TRUE(std::any_of(emptied.free.begin(), emptied.free.end(),
                              [&](uint64_t p) { return p < emptied.pageCount; }))
          << what << ": no released page is marked free";
      expectCoversWholeFile(vfs, kDb, what + ", emptied");
      addNotes(db, c.notes, c.remarkLength, 5);
    }
    db.compact();
    GlobalMap compacted = readGlobalMap(vfs, kDb);
    EXPECT_TRUE(compacted.free.empty() || *compacted.free.begin() >= compacted.pageCount)
        << what << ": the compacted file has free pages";
    expectCoversWholeFile(vfs, kDb, what + ", compacted");

    if (!c.large) {
      // A repair writes the map by the same rule: a data page's free-space
      // field, off by some, makes the compaction one.
      const jet::TableDef& def = db.table(notes::kTable);
      {
        jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
        jet::Transaction t(pager);
        uint8_t* field = t.modify(jet::readUsageMap(pager, def.ownedPages).at(0)).data() + jet::kDataPageFreeSpaceOffset;
        jet::putU16(field, uint16_t(field[0] | field[1] << 8) + 3);
        t.commit();
      }
      EXPECT_TRUE(db.compact().repair.has_value()) << what << ": the damaged count was not repaired";
      expectCoversWholeFile(vfs, kDb, what + ", repaired");
    }
  }
}

TEST(GlobalMap, OlderBuildsMapIsBroughtIntoLineByTheNextWriteOrCompaction) {
  for (bool compaction : {false, true}) {
    FaultVfs vfs;
    makeGrownFile(vfs, kDb);
    writeOlderBuildsMap(vfs, kDb);
    ASSERT_LT(readGlobalMap(vfs, kDb).end, readGlobalMap(vfs, kDb).pageCount);
    EXPECT_SOUND(vfs, kDb);  // a map that covers less is no fault: pages outside it are in use
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    if (compaction) db.compact();
    else db.update(notes::kTable, 3001, {{notes::kTitle, jet::Value(std::u16string(u"改"))}});
    expectCoversWholeFile(vfs, kDb, compaction ? "compacted" : "written");
  }
}

TEST(GlobalMap, AnotherWriterMovingTheRangeLeavesASoundFileThatOurNextWriteCoversAgain) {
  FaultVfs vfs;
  makeGrownFile(vfs, kDb);
  Notes notes = dumpNotes(vfs, kDb);
  const uint32_t ours = readGlobalMap(vfs, kDb).pageCount;

  otherWriterAppends(vfs, kDb, 700);
  GlobalMap moved = readGlobalMap(vfs, kDb);
  ASSERT_GT(moved.first, 0u) << "the other writer did not move the range";
  for (uint64_t p : moved.free) EXPECT_GE(p, ours) << "the other writer marked our page " << p << " free";
  EXPECT_SOUND(vfs, kDb);

  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    db.insert(notes::kTable, fieldsOf({u"c", u"after the other writer", u"r"}));
  }
  expectCoversWholeFile(vfs, kDb, "our write after the other writer's");
  GlobalMap restored = readGlobalMap(vfs, kDb);
  for (uint64_t p = 0; p < moved.first; ++p)
    EXPECT_FALSE(restored.free.count(p)) << "page " << p << ", outside the moved range, is now marked free";
  for (uint64_t p : moved.free) {
    if (p < moved.pageCount) {
      EXPECT_TRUE(restored.free.count(p)) << "page " << p << " the other writer released";
    }
  }
  EXPECT_EQ(dumpNotes(vfs, kDb).size(), notes.size() + 1);

  // The same writer beside a map over pages 0-511 only, with a free page
  // among them, marks pages in use free (from 512 to the end of the file),
  // until its range has moved past them: the fault the whole-file map
  // prevents.
  FaultVfs old;
  makeGrownFile(old, kDb);
  writeOlderBuildsMap(old, kDb);
  otherWriterAppends(old, kDb, 100);
  EXPECT_FALSE(faultsOf(old, kDb).empty()) << "the simulated writer no longer shows the danger";
}

TEST(GlobalMap, TakesTheReferenceFormWhenPage1HasNoRoomAndKeepsItAcrossEditsAndCompaction) {
  FaultVfs vfs;
  createNotes(vfs, kDb);
  {
    // Page 1's second row grown until the inline row cannot grow past 512
    // pages (Jet leaves that row empty; here it only takes room).
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
    jet::Transaction t(pager);
    jet::PageImage& page = t.modify(1);
    ASSERT_TRUE(jet::replaceRow(page, 1, Bytes(4096 - 14 - 4 - 69 - 16, 0), 0));
    t.commit();
  }
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  addNotes(db, 3000, 900);
  GlobalMap grown = readGlobalMap(vfs, kDb);
  EXPECT_TRUE(grown.reference);
  EXPECT_EQ(grown.rowSize, 69u);
  expectCoversWholeFile(vfs, kDb, "reference form, grown");

  db.removeAll(notes::kTable);
  GlobalMap emptied = readGlobalMap(vfs, kDb);
  EXPECT_FALSE(emptied.free.empty()) << "no released page is marked free";
  expectCoversWholeFile(vfs, kDb, "reference form, emptied");
  addNotes(db, 3000, 900, 3);
  db.compact();
  expectCoversWholeFile(vfs, kDb, "reference form, compacted");
  EXPECT_TRUE(readGlobalMap(vfs, kDb).free.empty()) << "the compacted file has free pages";
}

}  // namespace
}  // namespace writer_test
