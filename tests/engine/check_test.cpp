// The whole-file structure check: every Access-made sample passes, and each
// deliberately damaged copy yields the fault that describes its damage.
#include "engine/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "engine/bytes.h"
#include "engine/create.h"
#include "engine/compact/compact.h"
#include "engine/database.h"
#include "engine/index_tree.h"
#include "engine/jet_format.h"
#include "engine/pager/testing/vfs_fault.h"
#include "engine/pager/pager.h"
#include "engine/usage_map.h"
#include "engine/write_table.h"
#include "tools/notabix-db/command.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kSamples = NOTABIX_SAMPLES_DIR;
// Every raw offset in this file is page * kPage + offset, so page 24 starts at byte 98304 and the
// header page is page 0.
constexpr uint32_t kPage = 4096;
// Password for the notes samples: damage entries with notesPassword set open their sample with it,
// and the command test passes it on the command line.
const std::string kNotesPassword = "kvr.5190.qtz";

// Reads the whole file into memory; Sample and the command test then patch these bytes directly.
Bytes load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each call copies the bytes into a fresh in-memory file and opens it read-only, so repeated
// checks see the buffer as it is now; an empty result means checkDatabase reported nothing.
std::vector<std::string> check(const Bytes& bytes) {
  jet::FaultVfs vfs;
  vfs.addFile("db.mdb", bytes);
  jet::Pager pager(vfs.open("db.mdb", jet::OpenMode::ReadOnly), kPage);
  return jet::checkDatabase(pager);
}

// Indents each line by two spaces and ends it with a newline for failure messages, e.g. {"a", "b"}
// gives "  a\n  b\n"; no lines give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += "  " + line + "\n";
  return all;
}

// Only the top level of the samples directory is listed; the large bench file is added just when
// it exists.
TEST(Check, EveryAccessMadeSamplePasses) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSamples))
    if (entry.path().extension() == ".mdb") files.push_back(entry.path());
  if (fs::exists(kSamples / "bench" / "notes-100k.mdb")) files.push_back(kSamples / "bench" / "notes-100k.mdb");
  // A floor on the count, so a wrong or empty samples directory fails instead of passing with
  // nothing checked.
  ASSERT_GE(files.size(), 15u);
  // Access itself left one stored count behind (61 rows stored, 64 live):
  // a note, what a sound writer leaves, which every compaction recounts.
  const std::map<std::string, std::vector<std::string>> knownNotes = {
      {"testV2000.mdb", {"table \"MSysACEs\": the definition counts 61 rows but 64 live rows were found"}}};
  // Each sample must give no line from checkDatabase, and every CheckFault must be a note; so that
  // testV2000.mdb passes both, checkDatabase must leave its note out.
  for (const auto& file : files) {
    Bytes bytes = load(file);
    // check() runs a second time only to print what it found when the expectation fails.
    EXPECT_EQ(check(bytes), std::vector<std::string>{}) << file.filename() << ":\n" << joined(check(bytes));
    // A separate pager, since check() keeps its in-memory file to itself and checkFaults needs one
    // of its own.
    jet::FaultVfs vfs;
    vfs.addFile("db.mdb", bytes);
    jet::Pager pager(vfs.open("db.mdb", jet::OpenMode::ReadOnly), kPage);
    std::vector<std::string> notes;
    for (const jet::CheckFault& f : jet::checkFaults(pager)) {
      EXPECT_TRUE(f.note()) << file.filename() << ": " << f.text;
      notes.push_back(f.text);
    }
    // The notes must match the table exactly, so a missing known note or a new note on any other
    // sample fails.
    auto expected = knownNotes.find(file.filename().string());
    EXPECT_EQ(notes, expected == knownNotes.end() ? std::vector<std::string>{} : expected->second)
        << file.filename();
  }
}

// Locating structures in a sample, through the engine's reader.
class Sample {
 public:
  // bytes is declared before vfs_, db_ and pager_, so it is loaded first; the database and pager
  // are emplaced in the body only after the file is added. The password is nullopt for samples
  // without one.
  Sample(const std::string& name, std::optional<std::string> password) : bytes(load(kSamples / name)) {
    vfs_.addFile("db.mdb", bytes);
    db_.emplace(jet::Database::open("db.mdb", password, vfs_));
    pager_.emplace(jet::Pager::open(vfs_, "db.mdb", jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize)));
  }
  Bytes bytes;

  const jet::TableDef& table(const std::string& name) { return db_->table(name); }
  // Pages listed by the table's usage map; damage entries index into this list, e.g. [4] needs at
  // least five data pages.
  std::vector<uint32_t> dataPages(const std::string& name) {
    return jet::readUsageMap(*pager_, table(name).ownedPages);
  }
  // Pointer into bytes at page * 4096 + offset, e.g. at(3, 2) is bytes[12290]; writes through it
  // change only this buffer, which check() copies afresh.
  uint8_t* at(uint32_t page, size_t offset) { return bytes.data() + size_t{page} * kPage + offset; }
  // Little-endian: bytes 0x34, 0x12 read as 0x1234.
  uint16_t u16(uint32_t page, size_t offset) { return static_cast<uint16_t>(at(page, offset)[0] | at(page, offset)[1] << 8); }
  // Low half first, so bytes 78 56 34 12 read as 0x12345678.
  uint32_t u32(uint32_t page, size_t offset) { return u16(page, offset) | uint32_t{u16(page, offset + 2)} << 16; }
  void put16(uint32_t page, size_t offset, uint16_t v) { jet::putU16(at(page, offset), v); }
  void put32(uint32_t page, size_t offset, uint32_t v) { jet::putU32(at(page, offset), v); }
  // Where a slot's entry lies in the row offset table: one entry of kRowOffsetSize bytes per slot
  // after kDataPageRowTableOffset.
  size_t slotOffset(uint16_t slot) { return jet::kDataPageRowTableOffset + jet::kRowOffsetSize * slot; }
  // The entry's flag bits are masked off, leaving only the row's start offset within the page.
  uint16_t rowStart(uint32_t page, uint16_t slot) { return u16(page, slotOffset(slot)) & jet::kRowOffsetMask; }

  // The first row of `table` whose memo column `column` satisfies `want`
  // (given the 12-byte reference); returns the reference's place in the file.
  size_t findMemoReference(const std::string& tableName, const std::string& column,
                           const std::function<bool(uint32_t head)>& want) {
    // columnPosition is dereferenced unchecked: the column must exist in the sample.
    const auto& def = table(tableName);
    size_t position = *def.columnPosition(column);
    size_t found = 0;
    db_->scan(def, [&](const jet::RowView& row) {
      jet::ByteSpan raw = row.rawBytes(position);
      // Values under 12 bytes carry no reference and are skipped, as are references whose first
      // four bytes (the head) the predicate rejects; returning true keeps the scan going.
      if (raw.size() < 12 || !want(jet::u32At(raw, 0, "head"))) return true;
      // The reference is unique in its page: it holds the row pointer.
      const uint8_t* page = at(row.location().page, 0);
      // The 12 reference bytes are searched for in the file's own copy of the row's page; the
      // match's offset within the whole file is kept, and returning false ends the scan.
      auto it = std::search(page, page + kPage, raw.begin(), raw.begin() + 12);
      found = static_cast<size_t>(it - bytes.data());
      return false;
    });
    // 0 doubles as "not found": a row never lies on page 0, so a real match is never at offset 0.
    EXPECT_NE(found, 0u) << "no such memo value in the sample";
    return found;
  }

  // Where the first entry of the table's first index leaf page ends.
  std::pair<uint32_t, size_t> firstLeafEntry(const std::string& tableName) {
    const auto& def = table(tableName);
    // Takes the lowest-numbered index leaf owned by the table's definition page with no previous
    // page; with several indexes, whichever such leaf comes first in the file is used.
    for (uint32_t p = 0; p < bytes.size() / kPage; ++p) {
      if (*at(p, jet::kPageTypeOffset) != jet::kPageTypeIndexLeaf || u32(p, jet::kIndexPageOwnerOffset) != def.page ||
          u32(p, jet::kIndexPagePrevOffset) != 0)
        continue;  // the first leaf has no previous page
      // Each set bit of the entry mask marks where an entry ends: bit 3 of the second mask byte
      // gives kIndexPageEntriesOffset + 11. The lowest set bit is the end of the first entry.
      for (size_t i = jet::kIndexPageMaskOffset; i < jet::kIndexPageEntriesOffset; ++i)
        for (int bit = 0; bit < 8; ++bit)
          if (*at(p, i) & (1 << bit)) return {p, jet::kIndexPageEntriesOffset + (i - jet::kIndexPageMaskOffset) * 8 + bit};
    }
    // A non-fatal failure; the {0, 0} result sends the caller's damage to the header page.
    ADD_FAILURE() << "no index leaf for " << tableName;
    return {0, 0};
  }

 private:
  // The in-memory copy of the sample that db_ and pager_ read.
  jet::FaultVfs vfs_;
  // Optional, so both can be built in the constructor body after the file exists in vfs_.
  std::optional<jet::Database> db_;
  std::optional<jet::Pager> pager_;  // for the usage maps, which only the engine's inside reads
};

// One kind of damage: the sample it applies to, whether that sample needs kNotesPassword, the edit
// made to Sample::bytes, and text that one reported line must contain.
struct Damage {
  const char* name;
  const char* sample;
  bool notesPassword;
  std::function<void(Sample&)> apply;
  const char* expectedFault;  // a part of one reported line
};

class CheckDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CheckDamage, IsReported) {
  const Damage& damage = GetParam();
  Sample sample(damage.sample, damage.notesPassword ? std::optional(kNotesPassword) : std::nullopt);
  // The undamaged sample must check clean, so any line found afterwards comes from the damage.
  ASSERT_TRUE(check(sample.bytes).empty());
  damage.apply(sample);
  auto faults = check(sample.bytes);
  // Substring match: other lines reported besides the expected one are allowed.
  bool found = std::any_of(faults.begin(), faults.end(), [&](const std::string& line) {
    return line.find(damage.expectedFault) != std::string::npos;
  });
  EXPECT_TRUE(found) << damage.name << ": expected a fault with \"" << damage.expectedFault << "\", got:\n"
                     << joined(faults);
}

// A file with a fault is repaired: the result passes the check and the
// original is kept byte for byte; or, when the damage leaves nothing to
// rebuild from, it is refused with the reason and left as it was.
TEST_P(CheckDamage, CompactionRepairsOrRefusesUnchanged) {
  const Damage& damage = GetParam();
  Sample sample(damage.sample, damage.notesPassword ? std::optional(kNotesPassword) : std::nullopt);
  // The damage is applied without first checking the sample; IsReported covers that.
  damage.apply(sample);
  jet::FaultVfs vfs;
  vfs.addFile("db.mdb", sample.bytes);
  try {
    // Opening can throw too (a damaged header, for instance); that lands in the refusal branch
    // below like a refused compaction.
    jet::CompactResult result =
        jet::Database::openForWriting("db.mdb", damage.notesPassword ? std::optional(kNotesPassword) : std::nullopt, vfs).compact();
    ASSERT_TRUE(result.repair.has_value()) << damage.name << ": compacted as if sound";
    // The original is kept under the name db.mdb.damaged-1, byte for byte as damaged.
    EXPECT_EQ(vfs.contents("db.mdb.damaged-1"), sample.bytes) << damage.name;
    jet::Pager pager(vfs.open("db.mdb", jet::OpenMode::ReadOnly), kPage);
    EXPECT_EQ(jet::checkDatabase(pager), std::vector<std::string>{}) << damage.name;
  } catch (const jet::Error& e) {
    // More than 20 characters stands for a message that gives a reason; exceptions other than
    // jet::Error escape and fail the test.
    EXPECT_GT(std::string(e.what()).size(), 20u) << e.what();
    // On refusal the damaged file is unchanged and no copy is left beside it.
    EXPECT_EQ(vfs.contents("db.mdb"), sample.bytes) << damage.name;
    EXPECT_FALSE(vfs.exists("db.mdb.damaged-1")) << damage.name;
  }
}

// Each edit finds its structures through the sample's reader, which opened the file before any
// byte was changed.
const Damage kDamages[] = {
    {"header version", "notes-2000.mdb", true, [](Sample& s) { *s.at(0, 0x14) = 0; }, "not Jet 4"},
    {"rows overlap", "notes-2000.mdb", true,
     [](Sample& s) {
       uint32_t p = s.dataPages(notes::kTable)[0];
       // Slot 1 now starts 8 bytes into row 0; the whole entry is written, so slot 1 also loses
       // any flag bits it had.
       s.put16(p, s.slotOffset(1), s.rowStart(p, 0) + 8);
     },
     "rows overlap"},
    {"row inside the offset table", "notes-2000.mdb", true,
     [](Sample& s) { s.put16(s.dataPages(notes::kTable)[0], s.slotOffset(0), 14); }, "inside the row offset table"},
    {"unknown row flag", "notes-2000.mdb", true,
     [](Sample& s) {
       uint32_t p = s.dataPages(notes::kTable)[1];
       // Sets bit 0x2000 in slot 0's entry on the second data page while keeping its offset and
       // other flags.
       s.put16(p, s.slotOffset(0), s.u16(p, s.slotOffset(0)) | 0x2000);
     },
     "unknown row flag 0x2000"},
    {"free space field", "notes-2000.mdb", true,
     [](Sample& s) {
       uint32_t p = s.dataPages(notes::kTable)[2];
       // The field at offset 2 of the third data page grows by 3, so it no longer matches the
       // space the rows leave.
       s.put16(p, 2, s.u16(p, 2) + 3);
     },
     "free space field says"},
    {"data page claims another owner", "notes-2000.mdb", true,
     // A page of table data now names the catalog (page 2), whose map lacks it.
     [](Sample& s) { s.put32(s.dataPages(notes::kTable)[4], 4, 2); },
     "names the table as its owner but is missing from its usage map"},
    {"usage map lists a foreign page", "notes-2000.mdb", true,
     [](Sample& s) { s.put32(s.dataPages(notes::kTable)[3], 4, 2); }, "names the definition on page 2 as its owner"},
    {"definition page retyped", "notes-2000.mdb", true,
     [](Sample& s) { *s.at(s.table(notes::kTable).page, 0) = 0x01; }, "is a data (type 1) page"},
    {"definition chain loops", "test2V2000.mdb", false,
     [](Sample& s) {
       uint32_t first = s.table("MSP_PROJECTS").page;
       // The definition must span at least two pages: the u32 at offset 4 is read as the next
       // definition page, and the second page's next is pointed back at the first.
       uint32_t second = s.u32(first, 4);
       s.put32(second, 4, first);
     },
     "definition pages loop back"},
    {"long-value chain loops", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t ref = s.findMemoReference(notes::kTable, notes::kRemark, [](uint32_t head) { return (head >> 30) == 0; });
       uint32_t pointer = jet::u32At(s.bytes, ref + 4, "pointer");
       // A long-value pointer holds the page in its top 24 bits and the row in its low byte:
       // 0x00012A03 is page 298, row 3.
       uint32_t page = pointer >> 8;
       uint8_t row = pointer & 0xFF;
       // The first four bytes of the part are its next pointer.
       s.put32(page, s.rowStart(page, row), pointer);  // the first part names itself as next
     },
     "long-value chain loops back"},
    {"long-value length", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t ref = s.findMemoReference(notes::kTable, notes::kRemark, [](uint32_t head) { return (head >> 30) == 0; });
       // The head's stated length is raised by 2, past what the chain's parts hold.
       jet::putU32(s.bytes.data() + ref, jet::u32At(s.bytes, ref, "head") + 2);
     },
     "but its parts hold"},
    {"inline long-value length", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t ref = s.findMemoReference(notes::kTable, notes::kRemark,
                                        [](uint32_t head) { return (head >> 31) && (head & 0x3FFFFFFF) > 4; });
       jet::putU32(s.bytes.data() + ref, jet::u32At(s.bytes, ref, "head") - 1);
     },
     "inline long value states"},
    {"long value off its LVAL page", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t ref = s.findMemoReference(notes::kTable, notes::kRemark, [](uint32_t head) { return (head >> 30) == 0; });
       // Points the reference at row 0 of the table's first data page, which is not a long-value
       // page.
       jet::putU32(s.bytes.data() + ref + 4, s.dataPages(notes::kTable)[0] << 8);
     },
     "is not on a long-value (LVAL) page"},
    {"long-value part too short for its link", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t ref = s.findMemoReference(notes::kTable, notes::kRemark, [](uint32_t head) { return (head >> 30) == 0; });
       uint32_t pointer = jet::u32At(s.bytes, ref + 4, "pointer");
       uint32_t page = pointer >> 8;
       uint8_t row = pointer & 0xFF;
       size_t entry = jet::kDataPageRowTableOffset + 2 * size_t{row};
       // Rows grow down from the page end: row 0 ends at 4096, and row n ends where row n-1
       // starts, e.g. at 3000 if row n-1 starts there.
       size_t end = row == 0 ? kPage : s.u16(page, entry - 2) & 0x1FFF;
       // The three flag bits are kept and the start is moved to end - 2, e.g. to 2998, leaving two
       // bytes where the part needs four for its next pointer.
       jet::putU16(s.at(page, entry), uint16_t((s.u16(page, entry) & 0xE000) | (end - 2)));  // two bytes left
     },
     "is too short for its next pointer"},
    {"long-value part deleted", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t ref = s.findMemoReference(notes::kTable, notes::kRemark, [](uint32_t head) { return (head >> 30) == 0; });
       uint32_t pointer = jet::u32At(s.bytes, ref + 4, "pointer");
       size_t entry = jet::kDataPageRowTableOffset + 2 * size_t{pointer & 0xFF};
       // Setting 0x8000 on the part's slot entry makes it read as not live, while the reference
       // still points at it.
       jet::putU16(s.at(pointer >> 8, entry), s.u16(pointer >> 8, entry) | 0x8000);
     },
     "is not a live row"},
    {"long value shared by two rows", "notes-2000.mdb", true,
     [](Sample& s) {
       size_t first = s.findMemoReference(notes::kTable, notes::kRemark, [](uint32_t head) { return (head >> 30) == 0; });
       uint32_t firstHead = jet::u32At(s.bytes, first, "head");
       // A different head ensures a second reference is found, since findMemoReference stops at
       // the first match.
       size_t second = s.findMemoReference(notes::kTable, notes::kRemark, [&](uint32_t head) {
         return (head >> 30) == 0 && head != firstHead;
       });
       // Copies the head and pointer (8 bytes) of the first reference over the second, so both
       // rows lead to one chain.
       std::copy_n(s.bytes.begin() + first, 8, s.bytes.begin() + second);
     },
     "also belongs to"},
    {"index entry points at no row", "notes-2000.mdb", true,
     [](Sample& s) {
       auto [page, end] = s.firstLeafEntry(notes::kTable);
       *s.at(page, end - 1) = 0xEE;  // the row byte of its row pointer
     },
     "which is not a live row"},
    {"index entry with a wrong key", "notes-2000.mdb", true,
     [](Sample& s) {
       // Flipping the low bit changes the key while the entry keeps its place and its row pointer.
       auto [page, end] = s.firstLeafEntry(notes::kTable);
       *s.at(page, end - 5) ^= 0x01;  // last byte of the LONG key
     },
     "does not hold the row's key"},
    {"row left out of an index", "indexTestV2000.mdb", false,
     [](Sample& s) {
       // Flipping the low bit swaps neighbouring slots, e.g. 4 becomes 5 and 5 becomes 4.
       auto [page, end] = s.firstLeafEntry("Table1");
       *s.at(page, end - 1) ^= 0x01;  // now names a neighbouring slot, leaving its own row out
     },
     "has no entry in the index"},
    {"page in use marked free", "notes-2000.mdb", true,
     [](Sample& s) {
       uint32_t p = s.dataPages(notes::kTable)[0];
       // The global usage map is row 0 of page 1: byte 0 is the map type, the u32 after it is the
       // first page the map covers, and the bitmap starts at byte 5.
       uint16_t row = s.rowStart(1, 0);
       uint32_t first = s.u32(1, row + 1);
       ASSERT_EQ(*s.at(1, row), 0) << "expected an inline global map";
       ASSERT_GE(p, first);
       *s.at(1, row + 5 + (p - first) / 8) |= static_cast<uint8_t>(1 << ((p - first) % 8));
     },
     "marked free in the global usage map"},
    {"usage map beyond the file", "fixedTextTestV2000.mdb", false,
     [](Sample& s) {
       jet::RowPointer map = s.table("users").ownedPages;
       uint16_t start = s.rowStart(map.page, map.row);
       // The row ends at the page end for row 0, or where the previous slot's row starts.
       uint16_t end = map.row == 0 ? kPage : s.rowStart(map.page, map.row - 1);
       ASSERT_EQ(*s.at(map.page, start), 0) << "expected an inline map";
       *s.at(map.page, end - 1) |= 0x80;
     },
     "beyond the end of the file"},
    {"overflow target not flagged", "overflowTestV2000.mdb", false,
     [](Sample& s) {
       for (uint32_t p : s.dataPages("Table1")) {
         for (uint16_t slot = 0; slot < s.u16(p, 12); ++slot) {
           // Slot entries whose top two bits are exactly 0x4000 are taken as overflow pointer
           // rows; the first four bytes of such a row are the target's row pointer.
           if ((s.u16(p, s.slotOffset(slot)) & 0xC000) != 0x4000) continue;
           uint32_t target = s.u32(p, s.rowStart(p, slot));
           uint32_t tp = target >> 8;
           uint16_t ts = target & 0xFF;
           // Masking with 0x1FFF leaves only the target's offset, clearing its flags.
           s.put16(tp, s.slotOffset(ts), s.u16(tp, s.slotOffset(ts)) & 0x1FFF);
           // Only the first overflow row found is damaged.
           return;
         }
       }
       FAIL() << "no overflow row in the sample";
     },
     "which is not flagged as a moved row"},
    {"moved row nobody points at", "overflowTestV2000.mdb", false,
     [](Sample& s) {
       for (uint32_t p : s.dataPages("Table1")) {
         for (uint16_t slot = 0; slot < s.u16(p, 12); ++slot) {
           if ((s.u16(p, s.slotOffset(slot)) & 0xC000) != 0x4000) continue;
           // The pointer deleted and its bytes gone (another writer's
           // delete that keeps them is no fault: Jet4Deletes).
           s.put16(p, s.slotOffset(slot), s.u16(p, s.slotOffset(slot)) | 0xC000);
           // Both top flags set and the row's pointer zeroed, so the moved row it led to has no
           // pointer.
           s.put32(p, s.rowStart(p, slot), 0);
           return;
         }
       }
       FAIL() << "no overflow row in the sample";
     },
     "but no overflow pointer leads to it"},
    {"file cut short", "notes-2000.mdb", true,
     [](Sample& s) { s.bytes.resize(size_t{100} * kPage); }, "beyond the end of the file"},
};

INSTANTIATE_TEST_SUITE_P(Table, CheckDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           // Test names may hold only letters, digits and underscores: "rows
                           // overlap" becomes rows_overlap. The names must stay distinct after
                           // this.
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The writer and the check agree on which index keys exist: an index the
// writer keeps, on a column of any key type, passes the check, and an entry
// whose key no longer matches its row is reported; an index on any other type
// is refused by the writer and left alone by the check (rows without entries
// are no fault there).
struct KeyTypeCase {
  const char* name;
  jet::ColumnType type;
  // Written after a null row, so each table holds values.size() + 1 rows.
  std::vector<jet::Value> values;  // written besides a null
};

// Lets googletest print a case by its name in failure output.
void PrintTo(const KeyTypeCase& c, std::ostream* os) { *os << c.name; }

class CheckIndexKeys : public ::testing::TestWithParam<KeyTypeCase> {};

TEST_P(CheckIndexKeys, WriterAndCheckAgree) {
  const KeyTypeCase& c = GetParam();
  // One column "v" of the case's type and one index on it.
  jet::TableSchema schema{"items", {{"v", c.type, 20, false, false}}, {{"v", {"v"}, false, false}}};
  jet::FaultVfs vfs;
  jet::createDatabase(vfs, "k.mdb", schema, {});
  uint32_t root = 0;
  {
    jet::Pager pager = jet::Pager::open(vfs, "k.mdb", jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
    jet::Transaction t(pager);
    jet::TableWriter writer(pager, jet::kCreatedTablePage, "items");
    // The root page is read from the definition the writer holds.
    root = writer.definition().realIndexes.at(0).rootPage;
    std::vector<std::vector<jet::Value>> rows{{std::monostate{}}};
    for (const jet::Value& v : c.values) rows.push_back({v});
    if (jet::indexKeyTypeSupported(c.type)) {
      for (auto& row : rows) writer.insert(row);
    } else {
      // For a type the writer cannot key, insert throws, and insertWithoutIndexes writes every row
      // past the index.
      EXPECT_THROW(writer.insert(rows[0]), jet::ReadOnlyTableError);
      for (auto& row : rows) writer.insertWithoutIndexes(row);
    }
    t.commit();
  }
  Bytes bytes = vfs.contents("k.mdb");
  if (!jet::indexKeyTypeSupported(c.type)) {
    // Rows written past the index leave it without their entries: a fault,
    // and one a repair cannot mend, since it cannot make these keys.
    jet::FaultVfs damaged;
    damaged.addFile("db.mdb", bytes);
    jet::Pager pager(damaged.open("db.mdb", jet::OpenMode::ReadOnly), kPage);
    std::vector<jet::CheckFault> faults = jet::checkFaults(pager);
    // Exactly one fault per row, the null's included: Currency with no values gives one.
    ASSERT_EQ(faults.size(), c.values.size() + 1) << joined(check(bytes));
    for (const jet::CheckFault& f : faults) {
      EXPECT_NE(f.text.find("has no entry in the index"), std::string::npos) << f.text;
      EXPECT_EQ(f.kind(), jet::FindingKind::Damage) << f.text;
    }
    return;
  }
  // Supported types must check clean before the key is damaged.
  ASSERT_TRUE(check(bytes).empty()) << joined(check(bytes));

  // The root is the only leaf. Its first entry is the null's, which shares no
  // prefix with the others, so the last entry is stored whole: change the
  // last byte of its key.
  uint8_t* leaf = bytes.data() + size_t{root} * kPage;
  ASSERT_EQ(leaf[jet::kPageTypeOffset], jet::kPageTypeIndexLeaf);
  size_t lastEnd = 0;
  // Every mask bit is visited; the last set bit is the end of the last entry, e.g. bit 37 ends it
  // at kIndexPageEntriesOffset + 37.
  for (size_t bit = 0; bit < (jet::kIndexPageEntriesOffset - jet::kIndexPageMaskOffset) * 8; ++bit)
    if (leaf[jet::kIndexPageMaskOffset + bit / 8] & (1u << (bit % 8))) lastEnd = jet::kIndexPageEntriesOffset + bit;
  ASSERT_GT(lastEnd, jet::kIndexPageEntriesOffset);
  // The key's last byte lies just before the entry's row pointer of kIndexEntryRowSize bytes.
  leaf[lastEnd - jet::kIndexEntryRowSize - 1] ^= 0x01;
  auto faults = check(bytes);
  EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [](const std::string& line) {
    return line.find("does not hold the row's key") != std::string::npos;
  })) << joined(faults);
}

// Values include each type's extremes; Currency and RepId write only the null row.
const KeyTypeCase kKeyTypes[] = {
    {"Byte", jet::ColumnType::Byte, {int64_t{0}, int64_t{1}, int64_t{127}, int64_t{128}, int64_t{255}}},
    {"Integer", jet::ColumnType::Integer, {int64_t{-32768}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{32767}}},
    {"Long", jet::ColumnType::Long, {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{INT32_MAX}}},
    {"Float", jet::ColumnType::Float, {-3.0e38, -2.25, 0.0, 0.5, 3.0e38}},
    {"Double", jet::ColumnType::Double, {-1e300, -2.5, 0.0, 3.75, 1e300}},
    {"DateTime", jet::ColumnType::DateTime, {jet::DateTime{-700.25}, jet::DateTime{0}, jet::DateTime{45000.5}}},
    {"Boolean", jet::ColumnType::Boolean, {true, false}},
    {"Currency", jet::ColumnType::Currency, {}},
    {"RepId", jet::ColumnType::RepId, {}},
    {"Text", jet::ColumnType::Text, {std::u16string(u"abc")}},
    {"Binary", jet::ColumnType::Binary, {jet::Bytes{1, 2, 3}}},
};

// The case names are already plain identifiers, so they are used as they stand.
INSTANTIATE_TEST_SUITE_P(Types, CheckIndexKeys, ::testing::ValuesIn(kKeyTypes),
                         [](const ::testing::TestParamInfo<KeyTypeCase>& info) { return info.param.name; });

// The command line: "ok" and 0, one line per fault and 1, 2 for a wrong
// password, on real files.
TEST(CheckCommand, ExitCodesAndOutput) {
  const auto* command = notabix_db::findCommand("check");
  ASSERT_NE(command, nullptr);
  // The process id keeps parallel runs from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("notabix-check-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(kSamples / "notes-2000.mdb", dir / "good.mdb", fs::copy_options::overwrite_existing);
  fs::permissions(dir / "good.mdb", fs::perms::owner_write, fs::perm_options::add);  // samples are read-only
  Bytes damaged = load(kSamples / "notes-2000.mdb");
  // The byte at offset 0 of page 24 is the page type.
  damaged[size_t{24} * kPage] = 0x07;  // the first definition page of table data, retyped
  std::ofstream(dir / "bad.mdb", std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                        static_cast<std::streamsize>(damaged.size()));

  // Stdout and stderr are joined into one string; the command's exit code is returned.
  auto run = [&](std::vector<std::string> args, std::string& out) {
    std::ostringstream o, e;
    int code = notabix_db::runCommand(*command, args, o, e);
    out = o.str() + e.str();
    return code;
  };
  std::string out;
  // Exit codes: 0 with exactly "ok\n" for a sound file, 2 for a wrong or empty password, 1 when
  // faults are listed, and 1 with no arguments.
  EXPECT_EQ(run({(dir / "good.mdb").string(), "--password", kNotesPassword}, out), 0) << out;
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(run({(dir / "good.mdb").string(), "--password", "wrong"}, out), 2) << out;
  EXPECT_EQ(run({(dir / "good.mdb").string(), "--password", ""}, out), 2) << out;
  EXPECT_EQ(run({(dir / "bad.mdb").string(), "--password", kNotesPassword}, out), 1) << out;
  // The fault line names the table and its definition page.
  EXPECT_NE(out.find("table \"data\": definition page 24"), std::string::npos) << out;
  EXPECT_EQ(out.find("ok\n"), std::string::npos) << out;
  EXPECT_EQ(run({}, out), 1) << out;
  // Removed only when the test reaches its end; a fatal assertion after the directory is made
  // leaves it behind.
  fs::remove_all(dir);
}

}  // namespace
