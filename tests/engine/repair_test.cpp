// Repair of damaged files by compaction: the structure check reports each
// kind of damage; compaction then gives a file that passes the check, holds
// every row that was intact, reports exactly the rows and values it could
// not read and keeps the original beside it byte for byte; or, when the
// damage leaves nothing it can rebuild from, refuses and changes nothing.
// The check and compaction agree on what a sound file is, and a crash at
// any step of a repair leaves the original or the repaired file.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/compact/compact.h"
#include "engine/data_page.h"
#include "engine/tabledef.h"
#include "engine/usage_map.h"
#include "store/note_maintenance.h"
#include "tests/engine/writer_fixture.h"

namespace repair_test {
namespace {

using jet::FaultVfs;
using writer_test::Bytes;
using writer_test::kDb;
using writer_test::kPassword;
using writer_test::Note;
using writer_test::Notes;

constexpr uint32_t kPage = 4096;

// A notes file to damage, with where each note lives.
struct NotesFile {
  Bytes clean;
  Bytes bytes;
  jet::TableDef table;
  std::vector<uint32_t> dataPages;
  Notes notes;
  std::map<std::pair<uint32_t, uint16_t>, int64_t> numberAt;  // row location -> record number
  std::vector<jet::RowPointer> chainedRemarks;  // first parts of remarks stored as chains
  std::map<std::pair<uint32_t, uint16_t>, jet::RowPointer> chainAt;  // the same, by the row's location

  explicit NotesFile(Bytes file) : clean(std::move(file)), bytes(clean) {
    FaultVfs vfs;
    vfs.addFile(kDb, clean);
    notes = writer_test::dumpNotes(vfs, kDb);
    jet::Database db = jet::Database::open(kDb, kPassword, vfs);
    table = db.table(notes::kTable);
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    dataPages = jet::readUsageMap(pager, table.ownedPages);
    size_t number = *table.columnPosition(notes::kNumber), remark = *table.columnPosition(notes::kRemark);
    db.scan(table, [&](const jet::RowView& row) {
      numberAt[{row.location().page, row.location().slot}] = std::get<int64_t>(row.value(number));
      jet::ByteSpan raw = row.rawBytes(remark);
      if (raw.size() >= 12 && (jet::u32At(raw, 0, "head") >> 30) == 0) {
        chainedRemarks.push_back(jet::RowPointer::fromRaw(jet::u32At(raw, 4, "pointer")));
        chainAt[{row.location().page, row.location().slot}] = chainedRemarks.back();
      }
      return true;
    });
  }
  uint8_t* at(uint32_t page, size_t offset) { return bytes.data() + size_t{page} * kPage + offset; }
  uint16_t u16(uint32_t page, size_t offset) { return uint16_t(at(page, offset)[0] | at(page, offset)[1] << 8); }
  uint32_t u32(uint32_t page, size_t offset) { return jet::u32At(bytes, size_t{page} * kPage + offset, "u32"); }
  static uint32_t u32At(const uint8_t* at) { return jet::u32At(jet::ByteSpan(at, 4), 0, "u32"); }
  size_t slotOffset(uint16_t slot) { return jet::kDataPageRowTableOffset + jet::kRowOffsetSize * size_t{slot}; }
  uint16_t rowStart(uint32_t page, uint16_t slot) { return u16(page, slotOffset(slot)) & jet::kRowOffsetMask; }
  uint32_t pages() const { return uint32_t(bytes.size() / kPage); }
  // The column descriptor of table data's column `name` in its definition
  // page (one page holds the whole definition of table data).
  uint8_t* columnEntry(const char* name) {
    uint16_t number = table.columns[*table.columnPosition(name)].number;
    size_t at = jet::kTableDefRealIndexSlotsOffset + jet::kRealIndexSlotSize * table.realIndexes.size();
    for (size_t c = 0; c < table.columns.size(); ++c, at += jet::kColumnEntrySize)
      if (u16(table.page, at + jet::kColumnEntryNumberOffset) == number) return this->at(table.page, at);
    throw std::logic_error("no column entry");
  }
  // The first bitmap page number of the reference usage map at `map`.
  uint8_t* firstBitmapPage(jet::RowPointer map) {
    uint16_t row = rowStart(map.page, map.row);
    if (*at(map.page, row) != jet::kUsageMapReference) throw std::logic_error("not a reference map");
    for (size_t k = jet::kUsageMapPagesOffset; k + 4 <= size_t(rowEnd(map.page, map.row) - row); k += 4)
      if (u32(map.page, row + k)) return at(map.page, row + k);
    throw std::logic_error("a reference map with no bitmap page");
  }
  // The slot after the first bitmap page's in the reference map at `map`.
  uint8_t* slotAfterFirstBitmapPage(jet::RowPointer map) {
    uint8_t* first = firstBitmapPage(map);
    if (first + 8 > at(map.page, rowEnd(map.page, map.row))) throw std::logic_error("no slot after the first");
    return first + 4;
  }
  // Marks page `page` in the first bitmap page of the reference map at `map`.
  void listInFirstBitmapPage(jet::RowPointer map, uint32_t page) {
    const uint32_t span = jet::usageMapPageSpan(kPage);
    const uint8_t* slot = firstBitmapPage(map);
    const uint32_t first = uint32_t((slot - at(map.page, rowStart(map.page, map.row)) - 1) / 4) * span;
    if (page < first || page - first >= span) throw std::logic_error("the page lies outside the first bitmap page");
    const uint32_t bit = page - first;
    *at(u32At(slot), jet::kUsageMapPageBitmapOffset + bit / 8) |= uint8_t(1u << (bit % 8));
  }
  // One past the last byte of the row in `slot`: rows fill a page from its end.
  uint16_t rowEnd(uint32_t page, uint16_t slot) { return slot == 0 ? uint16_t(kPage) : rowStart(page, slot - 1); }
  // Points every leaf entry of table data that names page/slot at a slot no
  // row has: the row is then as if no index knew it.
  void unindex(uint32_t page, uint16_t slot) {
    for (uint32_t leaf : indexPages(jet::kPageTypeIndexLeaf))
      for (size_t i = jet::kIndexPageMaskOffset; i < jet::kIndexPageEntriesOffset; ++i)
        for (int bit = 0; bit < 8; ++bit) {
          if (!(*at(leaf, i) & (1 << bit))) continue;
          uint8_t* row = at(leaf, jet::kIndexPageEntriesOffset + (i - jet::kIndexPageMaskOffset) * 8 + bit - 4);
          if ((uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2]) == page && row[3] == slot) row[3] = 0xEE;
        }
  }
  // Index pages of table data, of the given type.
  std::vector<uint32_t> indexPages(uint8_t type) {
    std::vector<uint32_t> found;
    for (uint32_t p = 0; p < pages(); ++p)
      if (*at(p, 0) == type && u32(p, jet::kIndexPageOwnerOffset) == table.page) found.push_back(p);
    return found;
  }
};

Bytes notesFile(int count) {
  FaultVfs vfs;
  writer_test::createNotes(vfs, kDb);
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  std::vector<std::vector<jet::Value>> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back({std::monostate{}, std::u16string(u"网站"), u"title " + std::u16string(1, char16_t(u'a' + i % 26)),
                    writer_test::textOfLength(size_t(i % 7 == 0 ? 3000 : 40), uint32_t(i), i % 2 == 0)});
  db.insertAll(notes::kTable, rows);
  return vfs.contents(kDb);
}

const Bytes& sample() {
  static const Bytes bytes = writer_test::readSample("notes-2000.mdb");
  return bytes;
}
const Bytes& fiveThousand() {
  static const Bytes bytes = notesFile(5000);
  return bytes;
}

// Note: what sound writers leave, compacted without a repair.
enum class Outcome { Note, Lossless, WithLoss, Refused };

// A test case's name as gtest takes it: its own words, joined by '_'.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

struct Damage {
  const char* name;
  const Bytes& (*file)();
  std::function<void(NotesFile&)> apply;
  const char* expectedFault;  // part of one line of the check
  Outcome outcome;
  // Each row lost is named by its 编号, and by its 标题 too where the row's
  // variable columns still read.
  bool titleKnown = true;
  // A map an insert reads: a free-space map (for room), or a map whose
  // bitmap page it edits.
  bool mapWritersRead = false;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

const Damage kDamages[] = {
    // Found by a tester: an index entry of a system table for a row that is
    // not there, which the check used to pass.
    {"byte 45228 set to 1", sample, [](NotesFile& f) { f.bytes[45228] = 0x01; }, "which is not a live row",
     Outcome::Lossless},
    {"index entry for a dead row", sample,
     [](NotesFile& f) {
       uint32_t leaf = f.indexPages(jet::kPageTypeIndexLeaf).front();
       for (size_t i = jet::kIndexPageMaskOffset; i < jet::kIndexPageEntriesOffset; ++i)
         for (int bit = 0; bit < 8; ++bit)
           if (*f.at(leaf, i) & (1 << bit)) {
             *f.at(leaf, jet::kIndexPageEntriesOffset + (i - jet::kIndexPageMaskOffset) * 8 + bit - 1) = 0xEE;
             return;
           }
     },
     "which is not a live row", Outcome::Lossless},
    // Found by a tester: a node's child pointer of the primary key names a
    // data page; updates then fail.
    {"index page pointer to a data page", fiveThousand,
     [](NotesFile& f) {
       std::vector<uint32_t> nodes = f.indexPages(jet::kPageTypeIndexNode);
       ASSERT_FALSE(nodes.empty()) << "expected an index node";
       uint32_t node = nodes.front();
       // The second entry's child pointer: the last four bytes before the
       // second entry's end.
       int seen = 0;
       for (size_t i = jet::kIndexPageMaskOffset; i < jet::kIndexPageEntriesOffset; ++i)
         for (int bit = 0; bit < 8; ++bit)
           if ((*f.at(node, i) & (1 << bit)) && ++seen == 2) {
             size_t end = jet::kIndexPageEntriesOffset + (i - jet::kIndexPageMaskOffset) * 8 + bit;
             uint32_t data = f.dataPages[1];
             uint8_t* child = f.at(node, end - 4);
             child[0] = uint8_t(data >> 24), child[1] = uint8_t(data >> 16), child[2] = uint8_t(data >> 8),
             child[3] = uint8_t(data);
             return;
           }
       FAIL() << "the node has fewer than two entries";
     },
     "should be an index page but is a data (type 1) page", Outcome::Lossless},
    {"index leaf broken", sample,
     [](NotesFile& f) {
       uint32_t leaf = f.indexPages(jet::kPageTypeIndexLeaf).at(1);
       std::fill(f.at(leaf, 0x1B), f.at(leaf, 0x1E0), 0);
     },
     "has no entry in the index", Outcome::Lossless},
    // A data page of 60-odd notes drops out of the table's usage map.
    {"usage-map bit cleared", sample,
     [](NotesFile& f) {
       jet::RowPointer map = f.table.ownedPages;
       uint16_t row = f.rowStart(map.page, map.row);
       ASSERT_EQ(*f.at(map.page, row), jet::kUsageMapReference);
       uint32_t bitmap = f.u32(map.page, row + 1);
       uint32_t p = f.dataPages[3];
       *f.at(bitmap, 4 + p / 8) &= uint8_t(~(1u << (p % 8)));
     },
     "is missing from its usage map", Outcome::Lossless},
    // A live note carries the "moved row" flag with no pointer to it; the
    // primary key still names its slot, which only a live row's entry does,
    // so it comes back.
    {"row wrongly flagged as moved", sample,
     [](NotesFile& f) {
       uint32_t p = f.dataPages[5];
       jet::putU16(f.at(p, f.slotOffset(3)), f.u16(p, f.slotOffset(3)) | jet::kRowFlagNotLive);
     },
     "no overflow pointer leads to it", Outcome::Lossless},
    // The same flag on a deleted note (which lost its other flag): no index
    // names it, so it may be deleted and is reported, never brought back.
    {"deleted row that lost a flag", sample,
     [](NotesFile& f) {
       uint32_t p = f.dataPages[5];
       jet::putU16(f.at(p, f.slotOffset(3)), f.u16(p, f.slotOffset(3)) | jet::kRowFlagNotLive);
       f.unindex(p, 3);
     },
     "no overflow pointer leads to it", Outcome::WithLoss},
    // The catalog's page holding table data's row drops out of the
    // catalog's usage map: the table is found all the same.
    {"catalog usage-map bit cleared", sample,
     [](NotesFile& f) {
       FaultVfs vfs;
       vfs.addFile(kDb, f.bytes);
       jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
       jet::TableDef catalog = jet::readTableDef(pager, jet::kCatalogPage);
       std::vector<uint32_t> pages = jet::readUsageMap(pager, catalog.ownedPages);
       jet::RowPointer map = catalog.ownedPages;
       uint16_t row = f.rowStart(map.page, map.row);
       ASSERT_EQ(*f.at(map.page, row), jet::kUsageMapInline);
       uint32_t start = f.u32(map.page, row + 1);
       for (uint32_t p : pages) *f.at(map.page, row + 5 + (p - start) / 8) &= uint8_t(~(1u << ((p - start) % 8)));
     },
     "is missing from its usage map", Outcome::Lossless},
    // Jet keeps row counts loosely: a note, recounted by any compaction.
    {"row count off by some", sample, [](NotesFile& f) { jet::putU32(f.at(f.table.page, 16), 1993); },
     "the definition counts 1993 rows but 2000", Outcome::Note},
    {"free space field of a data page", sample,
     [](NotesFile& f) { jet::putU16(f.at(f.dataPages[2], 2), f.u16(f.dataPages[2], 2) + 3); }, "free space field says",
     Outcome::Lossless},
    // Two rows of a data page overlap: the second no longer decodes.
    {"damaged data page", sample,
     [](NotesFile& f) {
       uint32_t p = f.dataPages[0];
       jet::putU16(f.at(p, f.slotOffset(1)), uint16_t(f.rowStart(p, 0) + 8));
     },
     "rows overlap", Outcome::WithLoss, false},
    // A long remark's chain is cut after its first part: the note is kept,
    // its remark reported and written as null.
    {"damaged long-value page", sample,
     [](NotesFile& f) {
       jet::RowPointer first = f.chainedRemarks.at(0);
       std::fill_n(f.at(first.page, f.rowStart(first.page, first.row)), 4, 0);
     },
     "but its parts hold", Outcome::WithLoss},
    {"long value off its page", sample,
     [](NotesFile& f) {
       jet::RowPointer first = f.chainedRemarks.at(1);
       uint32_t next = f.dataPages[0] << 8;
       jet::putU32(f.at(first.page, f.rowStart(first.page, first.row)), next);
     },
     "is not on a long-value (LVAL) page", Outcome::WithLoss},
    // A data page that no longer reads as one, while the primary key and
    // the row count still list its notes: they are lost, and reported.
    {"data page zeroed", sample, [](NotesFile& f) { std::fill_n(f.at(f.dataPages[6], 0), kPage, 0); },
     "notes on it could not be read", Outcome::WithLoss},
    {"data page retyped", sample, [](NotesFile& f) { *f.at(f.dataPages[7], 0) = 0x07; },
     "notes on it could not be read", Outcome::WithLoss},
    {"data page owner changed", sample, [](NotesFile& f) { jet::putU32(f.at(f.dataPages[8], 4), 0x7777); },
     "notes on it could not be read", Outcome::WithLoss},
    // Cut off among the data pages of table data: what the data map and
    // the count list beyond the end is lost; where the cut takes a map's
    // bitmap page too, the repair is refused.
    {"file cut inside the data pages", sample,
     [](NotesFile& f) { f.bytes.resize(size_t{f.dataPages.at(f.dataPages.size() / 2)} * kPage); },
     "(it lies beyond the end of the file): the table counts more rows than still read", Outcome::WithLoss},
    {"file cut inside the data pages and maps", fiveThousand,
     [](NotesFile& f) { f.bytes.resize(size_t{f.dataPages.at(f.dataPages.size() / 2)} * kPage); },
     "beyond the end of the file", Outcome::Refused},
    // A definition that contradicts itself: refused, never read as a table
    // without notes or without remarks.
    {"auto-number retyped to OLE", sample,
     [](NotesFile& f) { f.columnEntry(notes::kNumber)[jet::kColumnEntryTypeOffset] = 0x0B; },
     "is an auto-number but of type", Outcome::Refused},
    {"remark's variable column past the count", sample,
     [](NotesFile& f) { jet::putU16(f.columnEntry(notes::kRemark) + jet::kColumnEntryVarIndexOffset, 9); },
     "is variable column 9 of 3", Outcome::Refused},
    // The maps the writers read beside the data map: the check calls what
    // import and compaction refuse.
    {"free-space map names a data page", fiveThousand,
     [](NotesFile& f) { jet::putU32(f.firstBitmapPage(f.table.freeSpacePages), f.dataPages[0]); },
     "free-space map: usage map refers to", Outcome::Refused, true, true},
    {"free-space map names a page past the end", fiveThousand,
     [](NotesFile& f) { jet::putU32(f.firstBitmapPage(f.table.freeSpacePages), f.pages() + 5); },
     "beyond the end of the file, not a usage map page", Outcome::Refused, true, true},
    {"long-value map names a data page", fiveThousand,
     [](NotesFile& f) { jet::putU32(f.firstBitmapPage(f.table.longValueMaps.at(0).ownedPages), f.dataPages[0]); },
     "long-value map of column", Outcome::Refused, true, true},
    {"long-value map names a page past the end", fiveThousand,
     [](NotesFile& f) { jet::putU32(f.firstBitmapPage(f.table.longValueMaps.at(0).ownedPages), f.pages() + 5); },
     "beyond the end of the file, not a usage map page", Outcome::Refused, true, true},
    // The same slot twice: the compaction, which rewrites bitmap pages in
    // place, would write two spans onto one page.
    {"data map names a bitmap page twice", fiveThousand,
     [](NotesFile& f) {
       jet::putU32(f.slotAfterFirstBitmapPage(f.table.ownedPages), f.u32At(f.firstBitmapPage(f.table.ownedPages)));
     },
     "in two of its slots", Outcome::Refused, true, true},
    {"free-space map names a bitmap page twice", fiveThousand,
     [](NotesFile& f) {
       jet::putU32(f.slotAfterFirstBitmapPage(f.table.freeSpacePages),
                   f.u32At(f.firstBitmapPage(f.table.freeSpacePages)));
     },
     "free-space map: usage map refers to", Outcome::Refused, true, true},
    // A page past the end in a map of derived data: the repair writes the
    // map without it and loses nothing. An insert reads the free-space map
    // for room and refuses it there; it only adds the pages it appends to a
    // long-value map, reading nothing of it.
    {"free-space map lists a page past the end", fiveThousand,
     [](NotesFile& f) { f.listInFirstBitmapPage(f.table.freeSpacePages, f.pages() + 3); },
     "free-space map: usage map lists page", Outcome::Lossless, true, true},
    {"long-value map lists a page past the end", fiveThousand,
     [](NotesFile& f) { f.listInFirstBitmapPage(f.table.longValueMaps.at(0).ownedPages, f.pages() + 3); },
     "long-value map of column 3: usage map lists page", Outcome::Lossless},
    // The definition of table data retyped: nothing to rebuild the table
    // from, so the file is left as it is.
    {"table definition retyped", sample, [](NotesFile& f) { *f.at(f.table.page, 0) = 0x01; }, "is a data (type 1) page",
     Outcome::Refused},
};

class Repair : public ::testing::TestWithParam<Damage> {};

INSTANTIATE_TEST_SUITE_P(Damages, Repair, ::testing::ValuesIn(kDamages), caseName<Damage>);

// A usage map the check finds listing what it cannot (a bitmap page of
// another type, past the end or named twice; a page past the end) is one
// the writers refuse to write through: an insert throws and leaves the file
// as it was, rather than flip bits of another page or list a page that is
// not there.
TEST(RepairMaps, WritersRefuseAMapTheCheckFlags) {
  for (const Damage& damage : kDamages) {
    if (!damage.mapWritersRead) continue;
    SCOPED_TRACE(damage.name);
    NotesFile file(damage.file());
    damage.apply(file);
    FaultVfs vfs;
    vfs.addFile(kDb, file.bytes);
    {
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
      std::vector<std::vector<jet::Value>> rows;
      for (int i = 0; i < 40; ++i)
        rows.push_back({std::monostate{}, std::u16string(u"c"), std::u16string(u"t"),
                        writer_test::textOfLength(3000, uint32_t(i), true)});
      EXPECT_THROW(db.insertAll(notes::kTable, rows), jet::FormatError);
    }
    EXPECT_EQ(vfs.contents(kDb), file.bytes);
  }
}

// The check as notabix-db runs it: a file that does not open is one more
// fault.
std::vector<jet::CheckFault> checkOf(const Bytes& bytes) {
  FaultVfs vfs;
  vfs.addFile(kDb, bytes);
  return jet::Database::checkFileFaults(kDb, kPassword, vfs);
}

// The notes of a repaired file by number; damage inside a row's bytes that
// no structure shows (a number made null) is carried over as it is, so a
// note without a number is counted under -1, -2, ...
Notes notesOf(jet::Vfs& vfs) {
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  const jet::TableDef& t = db.table(notes::kTable);
  Notes out;
  int64_t unnumbered = 0;
  db.scan(t, [&](const jet::RowView& row) {
    jet::Value number = row.value(*t.columnPosition(notes::kNumber));
    out[std::holds_alternative<int64_t>(number) ? std::get<int64_t>(number) : --unnumbered] =
        Note{writer_test::textOf(row.value(*t.columnPosition(notes::kCategory))),
             writer_test::textOf(row.value(*t.columnPosition(notes::kTitle))),
             writer_test::textOf(row.value(*t.columnPosition(notes::kRemark)))};
    return true;
  });
  return out;
}

std::string kindText(jet::FindingKind kind) {
  switch (kind) {
    case jet::FindingKind::Damage:
      return "damage";
    case jet::FindingKind::Rebuild:
      return "rebuild";
    case jet::FindingKind::Note:
      return "note";
  }
  return "?";
}

// The file with the free-space field of the first data page of the table
// defined on `tablePage` off by three: derived data a repair rebuilds.
Bytes damageFreeSpaceField(FaultVfs& vfs, uint32_t tablePage) {
  Bytes bytes = vfs.contents(kDb);
  uint32_t first = 0;
  {
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    first = jet::readUsageMap(pager, jet::readTableDef(pager, tablePage).ownedPages).at(0);
  }
  uint8_t* field = bytes.data() + size_t{first} * kPage + jet::kDataPageFreeSpaceOffset;
  jet::putU16(field, uint16_t(field[0] | field[1] << 8) + 3);
  return bytes;
}

// What a report says of the note it lost: its 编号 and 标题 as far as known.
struct Named {
  std::optional<int64_t> number;
  std::optional<std::u16string> title;
};
Named namedBy(const jet::KnownRow& known) {
  Named named;
  if (const jet::Value* v = known.value(notes::kNumber); v && std::holds_alternative<int64_t>(*v))
    named.number = std::get<int64_t>(*v);
  if (const jet::Value* v = known.value(notes::kTitle); v && std::holds_alternative<std::u16string>(*v))
    named.title = std::get<std::u16string>(*v);
  return named;
}

// The notes after a repair are the clean file's notes, less exactly the
// rows it reported (every row of a page reported whole), with exactly the
// remarks it reported as null; each row reported by the number the clean file holds there, and by its title when
// `titleKnown`.
void expectIntactNotesKept(const NotesFile& file, const jet::RepairReport& report, const Notes& after,
                           bool titleKnown = true) {
  Notes expected = file.notes;
  for (const jet::UnreadRow& row : report.unread) {
    ASSERT_EQ(row.table, notes::kTable) << row.describe();
    if (!row.slot) {
      size_t onPage = 0;
      for (const auto& [where, number] : file.numberAt)
        if (where.first == row.page) onPage += expected.erase(number);
      ASSERT_GT(onPage, 0u) << "reported a page the clean file holds no note on: " << row.describe();
      continue;
    }
    auto number = file.numberAt.find({row.page, *row.slot});
    ASSERT_NE(number, file.numberAt.end()) << "reported a row the clean file does not have: " << row.describe();
    ASSERT_EQ(row.known.size(), 1u) << row.describe();
    EXPECT_EQ(row.known[0].slot, *row.slot);
    Named named = namedBy(row.known[0]);
    EXPECT_EQ(named.number, number->second) << row.describe();
    if (titleKnown)
      EXPECT_EQ(named.title, file.notes.at(number->second).title) << row.describe();
    else
      EXPECT_FALSE(named.title.has_value()) << row.describe();
    if (row.column.empty()) {
      expected.erase(number->second);
    } else {
      ASSERT_EQ(row.column, notes::kRemark) << row.describe();
      expected[number->second].remark = std::nullopt;
    }
  }
  EXPECT_EQ(after.size(), expected.size());
  EXPECT_TRUE(after == expected) << "the repaired notes differ from the intact ones";
}

// The check reports the damage, and compaction repairs it as promised or
// refuses it, unchanged.
TEST_P(Repair, CheckReportsItAndCompactionRepairsOrRefuses) {
  const Damage& damage = GetParam();
  NotesFile file(damage.file());
  damage.apply(file);
  std::vector<jet::CheckFault> faults = checkOf(file.bytes);
  std::string all;
  for (const auto& f : faults) all += "  " + f.text + " [" + kindText(f.kind()) + "]\n";
  EXPECT_NE(all.find(damage.expectedFault), std::string::npos) << all;
  // What the check calls a note is compacted silently; what it promises to
  // rebuild without loss is rebuilt without loss.
  const bool notesOnly = std::all_of(faults.begin(), faults.end(), [](const jet::CheckFault& f) { return f.note(); });
  EXPECT_EQ(notesOnly, damage.outcome == Outcome::Note) << all;
  if (std::none_of(faults.begin(), faults.end(),
                   [](const jet::CheckFault& f) { return f.kind() == jet::FindingKind::Damage; }))
    EXPECT_TRUE(damage.outcome == Outcome::Lossless || damage.outcome == Outcome::Note) << all;
  faults.erase(std::remove_if(faults.begin(), faults.end(), [](const jet::CheckFault& f) { return f.note(); }),
               faults.end());

  FaultVfs vfs;
  vfs.addFile(kDb, file.bytes);
  if (damage.outcome == Outcome::Note) {
    jet::CompactResult result = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
    EXPECT_FALSE(result.repair.has_value());
    EXPECT_FALSE(vfs.exists(kDb + ".damaged-1"));
    EXPECT_TRUE(checkOf(vfs.contents(kDb)).empty()) << "the compaction left a note";
    EXPECT_TRUE(writer_test::dumpNotes(vfs, kDb) == file.notes);
    return;
  }
  // What the check foresees of a repair, by the repair's own plan, is what
  // the repair then does; foreseeing it writes nothing.
  jet::RepairForecast forecast = jet::Database::forecastRepair(kDb, kPassword, vfs);
  EXPECT_EQ(vfs.contents(kDb), file.bytes);
  EXPECT_EQ(forecast.refusal.empty(), damage.outcome != Outcome::Refused) << forecast.refusal;
  if (damage.outcome == Outcome::Refused) {
    EXPECT_THROW(jet::Database::openForWriting(kDb, kPassword, vfs).compact(), jet::Error);
    EXPECT_EQ(vfs.contents(kDb), file.bytes);
    EXPECT_FALSE(vfs.exists(kDb + ".damaged-1"));
    EXPECT_FALSE(vfs.exists(kDb + "-journal"));
    return;
  }
  jet::CompactResult result = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
  ASSERT_TRUE(result.repair.has_value());
  const jet::RepairReport& report = *result.repair;
  std::string unread;
  for (const auto& row : report.unread) unread += "  " + row.describe() + "\n";
  EXPECT_EQ(report.lossless(), damage.outcome == Outcome::Lossless) << unread;
  EXPECT_EQ(store::describeLosses(forecast.unread), store::describeLosses(report.unread));
  EXPECT_EQ(report.faults.size(), faults.size());
  EXPECT_EQ(report.keptOriginal, kDb + ".damaged-1");
  EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), file.bytes) << "the original is not kept byte for byte";
  EXPECT_SOUND(vfs, kDb);
  Notes after = writer_test::dumpNotes(vfs, kDb);
  expectIntactNotesKept(file, report, after, damage.titleKnown);
  EXPECT_EQ(result.rows, after.size());

  // The repaired file takes writes, and numbers go on from the highest.
  uint32_t tablePage = 0;
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    int64_t highest = after.empty() ? 0 : after.rbegin()->first;
    EXPECT_GT(db.insert(notes::kTable, writer_test::fieldsOf({u"c", u"after", u"r"})), highest);
    EXPECT_TRUE(db.update(notes::kTable, after.begin()->first, {{notes::kTitle, std::u16string(u"changed")}}));
    tablePage = db.table(notes::kTable).page;
  }
  EXPECT_SOUND(vfs, kDb);

  // A second damage later is kept beside the first, never over it.
  Bytes repaired = damageFreeSpaceField(vfs, tablePage);
  vfs.addFile(kDb, repaired);
  ASSERT_TRUE(jet::Database::openForWriting(kDb, kPassword, vfs).compact().repair.has_value());
  EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), file.bytes);
  EXPECT_EQ(vfs.contents(kDb + ".damaged-2"), repaired);
}

// A lost note is named by what is left of it: its 编号 and 标题 when the
// row still reads but for its remark; its 编号 from the row's fixed part, or
// from the primary key's entry for its slot, when its variable columns no
// longer frame; the key alone when the row's bytes contradict it; only its
// page when nothing of it is left. A page that does not read loses every
// note the primary key places on it, each named by its 编号.
enum class Left { NumberAndTitle, Number, Nothing, WholePage };

struct Loss {
  const char* name;
  std::function<void(NotesFile&, uint32_t page, uint16_t slot)> apply;
  Left left;
  const char* column;  // "": the whole note
};

void PrintTo(const Loss& l, std::ostream* os) { *os << l.name; }

// The row's count of variable columns, just before its one-byte null mask.
void breakVariableColumns(NotesFile& f, uint32_t p, uint16_t s) {
  uint8_t* end = f.at(p, f.rowEnd(p, s));
  end[-3] = end[-2] = 0xFF;
}
// The row's column count, so that no null mask fits.
void breakColumnCount(NotesFile& f, uint32_t p, uint16_t s) { jet::putU16(f.at(p, f.rowStart(p, s)), 0xFFFF); }

const Loss kLosses[] = {
    {"remark chain cut",
     [](NotesFile& f, uint32_t p, uint16_t s) {
       // The link of the remark's first part: the lengths no longer add up.
       jet::RowPointer first = f.chainAt.at({p, s});
       std::fill_n(f.at(first.page, f.rowStart(first.page, first.row)), 4, 0);
     },
     Left::NumberAndTitle, notes::kRemark},
    {"variable columns unframed, key kept",
     [](NotesFile& f, uint32_t p, uint16_t s) { breakVariableColumns(f, p, s); }, Left::Number, ""},
    {"variable columns unframed, no key", [](NotesFile& f, uint32_t p, uint16_t s) {
       breakVariableColumns(f, p, s);
       f.unindex(p, s);
     },
     Left::Number, ""},
    {"row unframed, key kept", [](NotesFile& f, uint32_t p, uint16_t s) { breakColumnCount(f, p, s); }, Left::Number,
     ""},
    {"fixed part contradicts the key",
     [](NotesFile& f, uint32_t p, uint16_t s) {
       breakVariableColumns(f, p, s);
       jet::putU32(f.at(p, f.rowStart(p, s) + jet::kRowFixedAreaOffset), 99999);
     },
     Left::Number, ""},
    {"nothing left", [](NotesFile& f, uint32_t p, uint16_t s) {
       breakColumnCount(f, p, s);
       f.unindex(p, s);
     },
     Left::Nothing, ""},
    {"page that does not read",
     [](NotesFile& f, uint32_t p, uint16_t) { jet::putU16(f.at(p, jet::kDataPageRowCountOffset), 0x7FFF); },
     Left::WholePage, ""},
};

class LostNotes : public ::testing::TestWithParam<Loss> {};

INSTANTIATE_TEST_SUITE_P(Losses, LostNotes, ::testing::ValuesIn(kLosses), caseName<Loss>);

const Bytes& twoHundred() {
  static const Bytes bytes = notesFile(200);
  return bytes;
}

TEST_P(LostNotes, AreNamedByWhatIsLeftOfThem) {
  const Loss& loss = GetParam();
  NotesFile file(twoHundred());
  // A note whose remark is a chain of long-value parts, in the middle of
  // the table's second data page.
  const uint32_t page = file.dataPages.at(1);
  uint16_t slot = 0;
  for (const auto& [where, first] : file.chainAt)
    if (where.first == page && where.second >= 3) {
      slot = where.second;
      break;
    }
  ASSERT_NE(slot, 0) << "no note with a chained remark on page " << page;
  const int64_t number = file.numberAt.at({page, slot});
  loss.apply(file, page, slot);

  FaultVfs vfs;
  vfs.addFile(kDb, file.bytes);
  jet::CompactResult result = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
  ASSERT_TRUE(result.repair.has_value());
  const std::vector<jet::UnreadRow>& unread = result.repair->unread;
  ASSERT_EQ(unread.size(), 1u);
  const jet::UnreadRow& row = unread[0];
  EXPECT_EQ(row.page, page);
  EXPECT_EQ(row.column, loss.column) << row.describe();
  Notes expected = file.notes;
  if (loss.left == Left::WholePage) {
    EXPECT_FALSE(row.slot.has_value()) << row.describe();
    std::map<uint16_t, int64_t> onPage, named;
    for (const auto& [where, n] : file.numberAt)
      if (where.first == page) onPage[where.second] = n;
    for (const jet::KnownRow& known : row.known) {
      Named by = namedBy(known);
      EXPECT_FALSE(by.title.has_value()) << "a title from a page that does not read";
      if (by.number) named[known.slot] = *by.number;
    }
    EXPECT_EQ(named, onPage) << "every note of the page is named, by its slot";
    for (const auto& [s, n] : onPage) expected.erase(n);
  } else {
    ASSERT_EQ(row.slot, std::optional<uint16_t>(slot)) << row.describe();
    ASSERT_EQ(row.known.size(), 1u);
    Named by = namedBy(row.known[0]);
    EXPECT_EQ(by.number, loss.left == Left::Nothing ? std::nullopt : std::optional<int64_t>(number));
    EXPECT_EQ(by.title, loss.left == Left::NumberAndTitle ? file.notes.at(number).title : std::nullopt);
    if (loss.left == Left::Nothing) EXPECT_TRUE(row.known[0].values.empty());
    if (std::string(loss.column).empty())
      expected.erase(number);
    else
      expected.at(number).remark = std::nullopt;
  }
  EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), file.bytes);
  EXPECT_SOUND(vfs, kDb);
  EXPECT_TRUE(writer_test::dumpNotes(vfs, kDb) == expected) << "the intact notes differ";
}

// Random bytes of random pages overwritten: the check, the writers and
// compaction agree (a file the check passes, notes aside, takes an insert
// and is compacted, not repaired); a repaired file is sound, keeps its
// original and holds every note whose page the damage did not touch, bar
// those it reports; a repair that reports nothing lost holds every note of
// the undamaged file; a file that cannot be repaired is left as it was.
TEST(RepairRandom, AgreesWithTheCheckAndKeepsEveryIntactNote) {
  const NotesFile clean(sample());
  const uint32_t pages = uint32_t(sample().size() / kPage);
  size_t compacted = 0, repaired = 0, lossless = 0, refused = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    NotesFile file = clean;
    std::set<uint32_t> touched;
    for (int n = 1 + int(random() % 6); n > 0; --n) {
      uint32_t page = 1 + random() % (pages - 1);
      touched.insert(page);
      file.bytes[size_t{page} * kPage + random() % kPage] = uint8_t(random());
    }
    std::vector<jet::CheckFault> faults = checkOf(file.bytes);
    std::erase_if(faults, [](const jet::CheckFault& f) { return f.note(); });
    if (faults.empty()) {
      FaultVfs writable;
      writable.addFile(kDb, file.bytes);
      EXPECT_NO_THROW(jet::Database::openForWriting(kDb, kPassword, writable)
                          .insert(notes::kTable, writer_test::fieldsOf({u"c", u"t", u"r"})))
          << "a file the check passes takes no insert";
    }
    FaultVfs vfs;
    vfs.addFile(kDb, file.bytes);
    std::optional<jet::CompactResult> result;
    try {
      result = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
    } catch (const jet::Error& e) {
      ++refused;
      EXPECT_FALSE(faults.empty()) << "a file the check passes was refused: " << e.what();
      EXPECT_EQ(vfs.contents(kDb), file.bytes);
      EXPECT_FALSE(vfs.exists(kDb + ".damaged-1"));
      continue;
    }
    EXPECT_EQ(result->repair.has_value(), !faults.empty());
    if (result->repair)
      for (const jet::CheckFault& f : result->repair->faults)
        EXPECT_EQ(f.text.rfind("compaction found", 0), std::string::npos) << "the check passed what compaction did not";
    EXPECT_SOUND(vfs, kDb);
    if (!result->repair) {
      ++compacted;
      EXPECT_FALSE(vfs.exists(kDb + ".damaged-1"));
      continue;
    }
    ++repaired;
    lossless += result->repair->lossless();
    EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), file.bytes);
    Notes after = notesOf(vfs);
    // Bytes inside a row that no structure shows may change a note's
    // contents (even its number), never the number of notes.
    if (result->repair->lossless())
      EXPECT_EQ(after.size(), clean.notes.size()) << "nothing was lost, says the repair, but notes are missing";
    std::set<std::pair<uint32_t, uint16_t>> reported;
    for (const auto& row : result->repair->unread)
      if (row.table == notes::kTable) {
        if (row.slot) {
          reported.insert({row.page, *row.slot});
        } else {
          for (const auto& [where, number] : clean.numberAt)
            if (where.first == row.page) reported.insert(where);
        }
      }
    for (const auto& [where, number] : clean.numberAt) {
      if (touched.count(where.first) || reported.count(where)) continue;
      auto note = after.find(number);
      ASSERT_NE(note, after.end()) << "note " << number << " on untouched page " << where.first << " was lost";
      EXPECT_EQ(note->second.title, clean.notes.at(number).title);
      EXPECT_EQ(note->second.category, clean.notes.at(number).category);
    }
  }
  EXPECT_GT(repaired, 0u);
  std::cout << "[ damage   ] " << compacted << " compacted, " << repaired << " repaired (" << lossless
            << " without loss), " << refused << " refused unchanged\n";
}

// Power lost at every step of a repair: after the reboot the database is
// the damaged original or the repaired file, never a mixture; once the
// repaired file is in place the kept original is complete.
TEST(RepairCrash, LeavesTheOriginalOrTheRepairAtEveryStep) {
  NotesFile file(sample());
  kDamages[4].apply(file);  // a usage-map bit cleared
  Bytes repaired;
  uint64_t steps = 0;
  {
    FaultVfs vfs;
    vfs.addFile(kDb, file.bytes);
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    uint64_t before = vfs.mutations();
    db.compact();
    steps = vfs.mutations() - before;
    repaired = vfs.contents(kDb);
  }
  ASSERT_GT(steps, 3u);
  size_t sawOriginal = 0, sawRepaired = 0;
  for (uint64_t step = 1; step <= steps; ++step) {
    for (FaultVfs::Unsynced unsynced : {FaultVfs::Unsynced::Drop, FaultVfs::Unsynced::Random}) {
      SCOPED_TRACE("step " + std::to_string(step));
      FaultVfs vfs;
      vfs.addFile(kDb, file.bytes);
      {
        jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
        vfs.crashAfter(step);
        EXPECT_THROW(db.compact(), jet::SimulatedCrash);
      }
      vfs.reboot(unsynced, step);
      { jet::Database::openForWriting(kDb, kPassword, vfs); }  // the journal, if any, is undone
      Bytes now = vfs.contents(kDb);
      if (now == file.bytes) {
        ++sawOriginal;
      } else {
        ASSERT_EQ(now, repaired) << "neither the original nor the repaired file";
        ++sawRepaired;
        ASSERT_TRUE(vfs.exists(kDb + ".damaged-1")) << "the repaired file is in place, the original is lost";
        EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), file.bytes);
      }
      if (vfs.exists(kDb + ".damaged-1")) EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), file.bytes);
    }
  }
  EXPECT_GT(sawOriginal, 0u);
  EXPECT_GT(sawRepaired, 0u);
}

}  // namespace
}  // namespace repair_test
