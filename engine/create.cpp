/*
 * Builds a new Jet 4 database file holding the four system tables and one empty user table, then
 * fills in the header, the usage maps, the index roots and the catalog and permission rows.
 * RawTable and its parts are an in-memory table definition that writeTableDef turns into one
 * definition page. The fixed system tables come from catalogTable and its siblings, and the user
 * table comes from userTable, which also fixes the row numbers of its usage maps. createDatabase
 * checks the schema, opens the file and writes every page inside one Transaction. If anything
 * fails, it closes the pager and removes the partial file.
 */
#include "engine/create.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/global_usage_map.h"
#include "engine/header.h"
#include "engine/index_tree.h"
#include "engine/value.h"
#include "engine/write_space.h"
#include "engine/write_table.h"

namespace jet {
namespace {

constexpr uint16_t kCodePage = 1252;

// Flags of the system tables' columns (kept by Jet itself: variable ones,
// fixed-length ones, security identifiers) and of their unique indexes.
constexpr uint8_t kSystemColumn = kColumnNullable | kColumnSystem;
constexpr uint8_t kSystemFixedColumn = kSystemColumn | kColumnFixedLength;
constexpr uint8_t kSystemSidColumn = kSystemColumn | kColumnSecurityId;
constexpr uint8_t kSystemUniqueIndex = kIndexFlagJet4 | kIndexFlagUnique;

// Catalog object ids of the three containers and the database object.
constexpr uint32_t kRootContainer = 0x0F000000;
constexpr uint32_t kTablesContainer = 0x0F000001;
constexpr uint32_t kDatabasesContainer = 0x0F000002;
constexpr uint32_t kRelationshipsContainer = 0x0F000003;
// The database object sits in the catalog under the Databases container, not under the root.
constexpr uint32_t kDatabaseObject = 0x10000000;

// Security ids Jet writes into a new file: the engine's, the admin user's and
// the admins group's, as an ADOX-made empty database has them.
const Bytes kEngineSid{0x65, 0x89};
const Bytes kAdminSid{0x64, 0x8B};
const Bytes kAdminsSid{0x65, 0x8E};
const Bytes kUsersSid{0x65, 0x8B};

// One column entry of a definition page. number is the column number, varIndex is the column's
// position among the variable-length columns, and fixedOffset is its byte offset in the row's
// fixed area. misc fills the entry's precision field, which holds the sort order unless a caller
// clears it.
struct RawColumn {
  const char* name;
  ColumnType type;
  uint16_t number, varIndex;
  uint8_t flags;
  uint16_t fixedOffset, size;
  uint8_t extraFlags = 0;
  uint16_t columnId = 0;
  uint16_t misc = kSortOrderGeneral;
};
// A real index: the column numbers it keys on, the row of its usage map and its root page.
struct RawRealIndex {
  std::vector<uint16_t> columns;  // ascending
  RowPointer usageMap;
  uint32_t root;
  uint8_t flags;
};
// A named index. number is its logical number, and real is the position in RawTable::reals of the
// real index it uses.
struct RawLogicalIndex {
  std::string name;
  uint32_t number, real;
  uint8_t kind;
};
// Usage maps for one long-value column: the pages its values own and those with free space.
struct RawLvMap {
  uint16_t column;
  RowPointer used, free;
};
// A definition page before it is serialized. The column, index and map counts in the page header
// come from these vectors' sizes, so the vectors are the only source of those counts.
struct RawTable {
  uint8_t tableType;
  uint16_t maxColumns, varColumns;
  RowPointer used, free;
  std::vector<RawColumn> columns;
  std::vector<RawRealIndex> reals;
  std::vector<RawLogicalIndex> logicals;
  std::vector<RawLvMap> lvMaps;
};
// Writes a byte count, not a character count, then the UTF-16 units in little-endian order. For
// example, "Id" becomes 04 00 49 00 64 00.
void appendName(Bytes& out, const std::string& utf8) {
  std::u16string name = toUtf16(utf8);
  uint8_t len[2];
  putU16(len, uint16_t(name.size() * 2));
  out.insert(out.end(), len, len + 2);
  for (char16_t c : name) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
}

void appendU16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Low half first, so 0x12345678 is appended as 78 56 34 12.
void appendU32(Bytes& out, uint32_t v) {
  appendU16(out, uint16_t(v));
  appendU16(out, uint16_t(v >> 16));
}

// Lays out the sections in a fixed order: the header, real-index slots, column entries, column
// names, real-index entries, logical-index entries, logical-index names and long-value maps, ended
// by kNoColumnNumber. A reader walks these sections using the counts in the header, so the order
// and those counts must agree.
void writeTableDef(PageImage& page, const RawTable& t) {
  // The buffer starts as the zeroed header, up to where the per-real-index slots begin.
  Bytes b(kTableDefRealIndexSlotsOffset, 0);
  b[kPageTypeOffset] = kPageTypeTableDef;
  b[kPageMarkerOffset] = kPageMarker;
  putU32(&b[kTableDefTagOffset], kTableDefStructureTag);
  putU32(&b[kTableDefAutoNumberFlagOffset], 1);  // auto-numbering enabled
  b[kTableDefTableTypeOffset] = t.tableType;
  putU16(&b[kTableDefMaxColumnsOffset], t.maxColumns);
  putU16(&b[kTableDefVarColumnsOffset], t.varColumns);
  putU16(&b[kTableDefColumnCountOffset], uint16_t(t.columns.size()));
  putU32(&b[kTableDefIndexCountOffset], uint32_t(t.logicals.size()));
  putU32(&b[kTableDefRealIndexCountOffset], uint32_t(t.reals.size()));
  putU32(&b[kTableDefOwnedPagesOffset], t.used.raw());
  putU32(&b[kTableDefFreeSpacePagesOffset], t.free.raw());
  // Each real index gets one zeroed slot here, ahead of the column entries.
  for (size_t i = 0; i < t.reals.size(); ++i) b.insert(b.end(), kRealIndexSlotSize, 0);
  for (const RawColumn& c : t.columns) {
    size_t at = b.size();
    b.insert(b.end(), kColumnEntrySize, 0);
    b[at + kColumnEntryTypeOffset] = uint8_t(c.type);
    putU32(&b[at + kColumnEntryTagOffset], kTableDefStructureTag);
    putU16(&b[at + kColumnEntryNumberOffset], c.number);
    putU16(&b[at + kColumnEntryVarIndexOffset], c.varIndex);
    putU16(&b[at + kColumnEntryIndexOffset], c.columnId);
    putU16(&b[at + kColumnEntryPrecisionOffset], c.misc);
    b[at + kColumnEntryFlagsOffset] = c.flags;
    b[at + kColumnEntryExtraFlagsOffset] = c.extraFlags;
    putU16(&b[at + kColumnEntryFixedOffsetOffset], c.fixedOffset);
    putU16(&b[at + kColumnEntryLengthOffset], c.size);
  }
  // Names follow all the column entries and come in the same order, so the n-th name belongs to
  // the n-th entry.
  for (const RawColumn& c : t.columns) appendName(b, c.name);
  for (const RawRealIndex& r : t.reals) {
    size_t at = b.size();
    b.insert(b.end(), kRealIndexEntrySize, 0);
    putU32(&b[at], kTableDefIndexTag);
    // Every entry has kRealIndexMaxColumns column slots. Slots past the index's columns get
    // kNoColumnNumber and an order byte of 0.
    for (size_t k = 0; k < kRealIndexMaxColumns; ++k) {
      size_t column = at + kRealIndexEntryColumnsOffset + kRealIndexColumnSize * k;
      bool used = k < r.columns.size();
      putU16(&b[column], used ? r.columns[k] : kNoColumnNumber);
      b[column + kRealIndexColumnOrderOffset] = used ? kIndexColumnAscending : 0;
    }
    putU32(&b[at + kRealIndexEntryOwnedPagesOffset], r.usageMap.raw());
    putU32(&b[at + kRealIndexEntryRootPageOffset], r.root);
    b[at + kRealIndexEntryFlagsOffset] = r.flags;
  }
  for (const RawLogicalIndex& l : t.logicals) {
    size_t at = b.size();
    b.insert(b.end(), kLogicalIndexEntrySize, 0);
    putU32(&b[at], kTableDefStructureTag);
    putU32(&b[at + kLogicalIndexEntryNumberOffset], l.number);
    putU32(&b[at + kLogicalIndexEntryRealIndexOffset], l.real);
    putU32(&b[at + kLogicalIndexEntryRelatedIndexOffset], kNoRelatedIndex);
    b[at + kLogicalIndexEntryKindOffset] = l.kind;
  }
  for (const RawLogicalIndex& l : t.logicals) appendName(b, l.name);
  for (const RawLvMap& m : t.lvMaps) {
    appendU16(b, m.column);
    appendU32(b, m.used.raw());
    appendU32(b, m.free.raw());
  }
  appendU16(b, kNoColumnNumber);
  // The size is checked before the length and free-space fields are written, because both assume
  // the definition fits on one page.
  if (b.size() > kJet4PageSize)
    throw std::invalid_argument("a table definition of " + std::to_string(b.size()) +
                                " bytes does not fit on one page");
  putU32(&b[kTableDefLengthOffset], uint32_t(b.size()));
  putU16(&b[kTableDefFreeSpaceOffset], uint16_t(kJet4PageSize - b.size() - kTableDefFreeSpaceBias));
  // The page is cleared first, so every byte past the definition is zero.
  std::fill(page.begin(), page.end(), 0);
  std::memcpy(page.data(), b.data(), b.size());
}

// The system tables as Jet lays them out in a new file (column blocks in
// name order, as Jet keeps them). Their usage maps are rows of
// kSystemMapsPage, their indexes those of create.h.
RowPointer systemMap(uint8_t row) { return {kSystemMapsPage, row}; }

// Builds a system table's real index, using the usage-map row and root page that create.h fixes
// for it.
RawRealIndex systemIndex(std::vector<uint16_t> columns, const SystemIndex& index, uint8_t flags) {
  return {std::move(columns), systemMap(index.mapRow), index.rootPage, flags};
}

// Columns are listed in name order, while column numbers decide the row layout. Fixed offsets
// follow column number: Id 0–3, ParentId 4–7, Type 8–9, DateCreate 10–17, DateUpdate 18–25 and
// Flags 26–29. Among the variable columns, varIndex also follows column number, from Name 0 to
// LvExtra 10, which gives the 11 in the table header.
RawTable catalogTable() {
  using enum ColumnType;
  RawTable t{kTableTypeSystem, 17, 11, systemMap(kCatalogMaps.owned), systemMap(kCatalogMaps.free), {}, {}, {}, {}};
  const uint8_t var = kSystemColumn, fixed = kSystemFixedColumn, sid = kSystemSidColumn;
  t.columns = {
      {"Connect", Memo, 9, 3, var, 0, 0},          {"Database", Memo, 8, 2, var, 0, 0},
      {"DateCreate", DateTime, 4, 1, fixed, 10, 8}, {"DateUpdate", DateTime, 5, 1, fixed, 18, 8},
      {"Flags", Long, 7, 2, fixed, 26, 4},         {"ForeignName", Text, 10, 4, var, 0, 510},
      {"Id", Long, 0, 0, fixed, 0, 4},             {"Lv", Ole, 13, 7, var, 0, 0},
      {"LvExtra", Ole, 16, 10, var, 0, 0},         {"LvModule", Ole, 15, 9, var, 0, 0},
      {"LvProp", Ole, 14, 8, var, 0, 0},           {"Name", Text, 2, 0, var, 0, 510},
      {"Owner", Binary, 6, 1, sid, 0, 510},        {"ParentId", Long, 1, 0, fixed, 4, 4},
      {"RmtInfoLong", Ole, 12, 6, var, 0, 0},      {"RmtInfoShort", Binary, 11, 5, var, 0, 510},
      {"Type", Integer, 3, 1, fixed, 8, 2},
  };
  // Real 0 keys (ParentId, Name) and real 1 keys Id. The key callback in createDatabase relies on
  // this order.
  t.reals = {systemIndex({1, 2}, kCatalogParentIdNameIndex, kSystemUniqueIndex),
             systemIndex({0}, kCatalogIdIndex, kSystemUniqueIndex)};
  t.logicals = {{"Id", 1, 1, kIndexKindPrimaryKey}, {"ParentIdName", 0, 0, 0}};
  // One pair of map rows for each Memo or Ole column (numbers 8, 9 and 12 to 16). These use rows 2
  // to 15 of the system maps page, between the catalog's own rows 0–1 and its index rows 16–17.
  t.lvMaps = {{9, systemMap(4), systemMap(5)},   {8, systemMap(2), systemMap(3)},
              {13, systemMap(8), systemMap(9)},  {16, systemMap(14), systemMap(15)},
              {15, systemMap(12), systemMap(13)}, {14, systemMap(10), systemMap(11)},
              {12, systemMap(6), systemMap(7)}};
  return t;
}

RawTable permissionsTable() {
  using enum ColumnType;
  RawTable t{kTableTypeSystem, 4, 1, systemMap(kAcesMaps.owned), systemMap(kAcesMaps.free), {}, {}, {}, {}};
  const uint8_t fixed = kSystemFixedColumn, sid = kSystemSidColumn;
  // A Boolean advances no fixed offset here, as in userTable, so FInheritable's offset 0 does not
  // clash with ObjectId's.
  t.columns = {{"ACM", Long, 2, 1, fixed, 4, 4},
               {"FInheritable", Boolean, 3, 1, fixed, 0, 1},
               {"ObjectId", Long, 0, 0, fixed, 0, 4},
               {"SID", Binary, 1, 0, sid, 0, 510}};
  // This index is marked required but not unique, so one object can have several permission rows.
  t.reals = {systemIndex({0}, kAcesObjectIdIndex, kIndexFlagJet4 | kIndexFlagRequired)};
  t.logicals = {{"ObjectId", 0, 0, 0}};
  return t;
}

RawTable queriesTable() {
  using enum ColumnType;
  RawTable t{kTableTypeSystem, 8, 4, systemMap(kQueriesMaps.owned), systemMap(kQueriesMaps.free), {}, {}, {}, {}};
  const uint8_t var = kSystemColumn, fixed = kSystemFixedColumn;
  t.columns = {{"Attribute", Byte, 1, 0, fixed, 4, 1}, {"Expression", Memo, 5, 3, var, 0, 0},
               {"Flag", Integer, 6, 4, fixed, 5, 2},   {"LvExtra", Long, 7, 4, fixed, 7, 4},
               {"Name1", Text, 3, 1, var, 0, 510},     {"Name2", Text, 4, 2, var, 0, 510},
               {"ObjectId", Long, 0, 0, fixed, 0, 4},  {"Order", Binary, 2, 0, var, 0, 510}};
  // Keys ObjectId, Attribute and Order, which are column numbers 0 to 2.
  t.reals = {systemIndex({0, 1, 2}, kQueriesObjectIdAttributeIndex, kSystemUniqueIndex)};
  t.logicals = {{"ObjectIdAttribute", 0, 0, kIndexKindPrimaryKey}};
  // Expression, column 5, is the only long-value column. Its maps sit in rows 23–24, between the
  // table's own rows 21–22 and its index row 25.
  t.lvMaps = {{5, systemMap(23), systemMap(24)}};
  return t;
}

RawTable relationshipsTable() {
  using enum ColumnType;
  RawTable t{kTableTypeSystem, 8, 5, systemMap(kRelationshipsMaps.owned), systemMap(kRelationshipsMaps.free),
             {}, {}, {}, {}};
  const uint8_t var = kSystemColumn, fixed = kSystemFixedColumn;
  const uint8_t flags = kIndexFlagJet4 | kIndexFlagIgnoreNulls;
  t.columns = {{"ccolumn", Long, 2, 1, fixed, 4, 4},          {"grbit", Long, 1, 1, fixed, 0, 4},
               {"icolumn", Long, 3, 1, fixed, 8, 4},          {"szColumn", Text, 5, 2, var, 0, 510},
               {"szObject", Text, 4, 1, var, 0, 510},         {"szReferencedColumn", Text, 7, 4, var, 0, 510},
               {"szReferencedObject", Text, 6, 3, var, 0, 510}, {"szRelationship", Text, 0, 0, var, 0, 510}};
  // Real 0 keys szRelationship (0), real 1 szObject (4) and real 2 szReferencedObject (6). Each
  // ignores nulls.
  t.reals = {systemIndex({0}, kRelationshipsNameIndex, flags), systemIndex({4}, kRelationshipsObjectIndex, flags),
             systemIndex({6}, kRelationshipsReferencedObjectIndex, flags)};
  t.logicals = {{"szObject", 1, 1, 0}, {"szReferencedObject", 2, 2, 0}, {"szRelationship", 0, 0, 0}};
  return t;
}

// Returns the byte width of a fixed-length type. 0 means the type is not fixed, and userTable then
// treats it as variable or rejects it.
uint16_t fixedWidth(ColumnType type) {
  switch (type) {
    case ColumnType::Boolean:
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long:
    case ColumnType::Float: return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime: return 8;
    case ColumnType::RepId: return 16;
    default: return 0;
  }
}

// The user table, with its usage maps on page 17 and index roots from 18.
RawTable userTable(const TableSchema& schema, std::vector<std::string>& names) {
  // maxColumns is the column count. varColumns is set once the loop has counted the variable
  // columns.
  RawTable t{kTableTypeUser, uint16_t(schema.columns.size()), 0, {kUserMapsPage, 0}, {kUserMapsPage, 1}, {}, {}, {}, {}};
  uint16_t fixedAt = 0, varAt = 0;
  // Each RawColumn keeps a c_str() pointer into names. Reserving space up front means push_back
  // never reallocates and leaves earlier pointers dangling. The caller must keep names alive until
  // writeTableDef has run.
  names.clear();
  names.reserve(schema.columns.size());
  for (size_t i = 0; i < schema.columns.size(); ++i) {
    const ColumnSchema& c = schema.columns[i];
    names.push_back(c.name);
    RawColumn r{names.back().c_str(), c.type, uint16_t(i), 0, kColumnNullable, 0, c.size};
    r.columnId = uint16_t(i);
    bool text = c.type == ColumnType::Text || c.type == ColumnType::Memo;
    r.misc = text ? kSortOrderGeneral : 0;
    r.extraFlags = (text && c.compressedUnicode) ? kColumnCompressedUnicode : 0;
    uint16_t width = fixedWidth(c.type);
    if (width) {
      r.flags = kColumnFixedLength | kColumnNullable | (c.autoNumber ? kColumnAutoLong : 0);
      r.size = width;
      // The fixed offsets pack non-Boolean columns in schema order. For columns Long, Boolean,
      // Double the offsets are 0, 0, 4, and fixedAt ends at 12.
      r.fixedOffset = c.type == ColumnType::Boolean ? 0 : fixedAt;
      if (c.type != ColumnType::Boolean) fixedAt += width;
    } else if (c.type == ColumnType::Text || c.type == ColumnType::Binary || c.type == ColumnType::Memo ||
               c.type == ColumnType::Ole) {
      // Text and Binary keep the given size, which must be 1 to 510. Memo and Ole are stored with
      // size 0.
      if ((c.type == ColumnType::Text || c.type == ColumnType::Binary) && (c.size == 0 || c.size > 510))
        throw std::invalid_argument("column \"" + c.name + "\" needs a size of 1 to 510 bytes");
      if (c.type == ColumnType::Memo || c.type == ColumnType::Ole) r.size = 0;
      r.varIndex = varAt++;
    } else {
      throw std::invalid_argument("column \"" + c.name + "\" has a type new tables cannot have here");
    }
    // This check runs after the type checks, so an auto-number Memo column fails here with this
    // message.
    if (c.autoNumber && c.type != ColumnType::Long)
      throw std::invalid_argument("auto-number column \"" + c.name + "\" must be a long integer");
    t.columns.push_back(r);
  }
  t.varColumns = varAt;
  // Rows 0 and 1 of the user maps page are the table's own. The indexes follow, then two rows for
  // each Memo or Ole column. With two indexes and one Memo column, the index maps use rows 2 and 3
  // and the long-value maps use rows 4 and 5.
  uint8_t mapRow = 2;
  for (size_t k = 0; k < schema.indexes.size(); ++k) {
    const IndexSchema& ix = schema.indexes[k];
    // Index k has its root on page 18 + k. A primary key is both unique and required.
    RawRealIndex r{{}, {kUserMapsPage, mapRow++}, uint32_t(kUserIndexRootsPage + k), kIndexFlagJet4};
    if (ix.unique || ix.primaryKey) r.flags |= kIndexFlagUnique;
    if (ix.primaryKey) r.flags |= kIndexFlagRequired;
    for (const std::string& col : ix.columns) {
      size_t pos = 0;
      while (pos < schema.columns.size() && schema.columns[pos].name != col) ++pos;
      if (pos == schema.columns.size())
        throw std::invalid_argument("index \"" + ix.name + "\" names no column of the table: " + col);
      r.columns.push_back(uint16_t(pos));
    }
    t.reals.push_back(r);
    t.logicals.push_back({ix.name, uint32_t(k), uint32_t(k), uint8_t(ix.primaryKey ? kIndexKindPrimaryKey : 0)});
  }
  // This runs after the index loop, so the long-value rows come after every index row, matching
  // the order createDatabase appends them in.
  for (size_t i = 0; i < schema.columns.size(); ++i) {
    ColumnType type = schema.columns[i].type;
    if (type != ColumnType::Memo && type != ColumnType::Ole) continue;
    RowPointer used{kUserMapsPage, mapRow++};
    RowPointer free{kUserMapsPage, mapRow++};
    t.lvMaps.push_back({uint16_t(i), used, free});
  }
  return t;
}

// An inline usage map row holding `pages` (all below 512).
Bytes usageMapRow(std::initializer_list<uint32_t> pages) {
  // Bit p % 8 of bitmap byte p / 8 marks page p. Page 14 sets 0x40 in byte 1.
  Bytes row(kInlineUsageMapRowSize, 0);
  row[kUsageMapKindOffset] = kUsageMapInline;  // its window starts at page 0
  for (uint32_t p : pages) row[kUsageMapBitmapOffset + p / 8] |= uint8_t(1u << (p % 8));
  return row;
}

// Writes the fields in the clear, masks the password with the creation date, toggles the header
// mask over everything written so far, and then writes the tail fields. The tail is written after
// the toggle, so the toggle never alters it.
void writeHeader(PageImage& page, const std::string& password, double created) {
  std::fill(page.begin(), page.end(), 0);
  std::copy(kHeaderPageStart.begin(), kHeaderPageStart.end(), page.begin());
  std::memcpy(&page[kHeaderMagicOffset], kHeaderJetMagic, kHeaderMagicSize);
  page[kHeaderVersionOffset] = kJet4Version;
  // Fields of the masked region, in the clear.
  for (const HeaderConstant& c : kHeaderJetConstants) page[c.offset] = c.value;
  putU16(&page[kHeaderCodePageOffset], kCodePage);
  putU16(&page[kHeaderSortOrderOffset], kSortOrderGeneral);
  // The creation date's double is stored as two little-endian 32-bit words, low word first.
  uint64_t bits;
  std::memcpy(&bits, &created, 8);
  putU32(&page[kHeaderCreationDateOffset], uint32_t(bits));
  putU32(&page[kHeaderCreationDateOffset + 4], uint32_t(bits >> 32));
  // Bytes that are not UTF-8 (a password typed in a GBK terminal) would be
  // stored as U+FFFD, which no later entry of the same bytes matches.
  if (findInvalidUtf8(password) != std::string::npos)
    throw std::invalid_argument("the database password is not valid UTF-8 text");
  std::u16string pw = toUtf16(password);
  // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two of
  // the 20.
  if (pw.size() > kHeaderPasswordBytes / 2)
    throw std::invalid_argument("a database password has at most 20 characters");
  std::array<uint8_t, 4> mask = passwordMask(created);
  // Each unit is stored as its low byte and then its high byte, XORed with the 4-byte date mask in
  // turn. Byte 5, for example, is unit 2's high byte XOR mask[1]. Bytes past the password are zero
  // XOR the mask, so they carry the mask too.
  for (size_t i = 0; i < kHeaderPasswordBytes; ++i) {
    uint8_t byte = 0;
    if (i / 2 < pw.size()) byte = uint8_t(i % 2 ? pw[i / 2] >> 8 : pw[i / 2]);
    page[kHeaderPasswordOffset + i] = byte ^ mask[i % 4];
  }
  toggleHeaderMask(page.data());
  // Engine version text and the constant block at the end of the page.
  putU16(&page[kHeaderUnknown98Offset], kHeaderUnknown98Value);
  std::memcpy(&page[kHeaderEngineVersionOffset], kHeaderEngineVersion, sizeof kHeaderEngineVersion - 1);
  page[kHeaderTrailerOffset] = 0x01;
  // The trailer byte is set, and then every second byte from the one after it to the end of the
  // page.
  for (size_t i = kHeaderTrailerOffset + 1; i < kJet4PageSize; i += 2) page[i] = 0x01;
}

// General sort order weights of the letters in the catalog's own names; the
// catalog index on (ParentId, Name) needs them. Case does not change a weight.
uint8_t letterWeight(char c) {
  static const char* letters = "abcdehijlmnopqrstuy";
  static const uint8_t weights[] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x57, 0x59, 0x5B, 0x5E, 0x60,
                                    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x76};
  // Only ASCII upper case is folded. Any character missing from letters, such as a digit, space or
  // underscore, throws.
  char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  for (size_t i = 0; letters[i]; ++i)
    if (letters[i] == lower) return weights[i];
  throw std::invalid_argument(std::string("catalog names of new files use only known letters, not '") + c + "'");
}

// The key is the encoded parent id, a presence byte, one weight per character, and then two
// closing bytes. A name with a non-ASCII or unlisted character throws, so a file is only made with
// names this index can order.
std::vector<uint8_t> catalogNameKey(uint32_t parentId, const std::u16string& name) {
  std::vector<uint8_t> key = encodeLongKey(int32_t(parentId));
  key.push_back(kIndexKeyPresent);
  for (char16_t c : name) {
    if (c > 0x7F) throw std::invalid_argument("catalog names of new files are ASCII");
    key.push_back(letterWeight(char(c)));
  }
  key.push_back(kTextKeyWeightsEnd);
  key.push_back(kTextKeyNoMarks);  // no case or accent marks follow
  return key;
}

}  // namespace

double jetNow() {
  using namespace std::chrono;
  // The time is rounded to whole milliseconds before being turned into days. For example,
  // 86400.0004 seconds rounds to 86400000 ms, which is 1 day, giving 25570.0.
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  // 1970-01-01 is day 25569 of the Jet calendar; keep whole milliseconds.
  return 25569.0 + std::round(seconds * 1000.0) / 86400000.0;
}

// Validation and building the user table happen before Pager::open, so a schema error throws
// before any file exists. Pager::open sits outside the try block, so a failed open, such as one on
// an existing file, never removes what is at path.
void createDatabase(Vfs& vfs, const std::string& path, const TableSchema& schema, const CreateOptions& options) {
  // The table name becomes a key of the catalog's (ParentId, Name) index, so a character with no
  // weight must fail now, not after pages are written.
  for (char c : schema.name) letterWeight(c);  // a name the catalog index can hold
  // One date serves both the password mask and the catalog rows' dates.
  double created = options.creationDate.value_or(jetNow());
  std::vector<std::string> names;
  RawTable user = userTable(schema, names);

  PagerOptions po(kJet4PageSize);
  po.durability = options.durability;
  po.onNotice = options.onNotice;
  // The pager is held through a unique_ptr so the catch block can close it before removing the
  // file.
  auto pagerPtr = std::make_unique<Pager>(Pager::open(vfs, path, OpenMode::Create, po));
  Pager& pager = *pagerPtr;
  try {
    Transaction t(pager);
    // This appends pages 0 to 17 plus one root page per index. With two indexes, that is pages 0
    // to 19.
    uint32_t userPages = kUserIndexRootsPage + uint32_t(schema.indexes.size());
    for (uint32_t i = 0; i < userPages; ++i) t.append();

    writeHeader(t.modify(kHeaderPage), options.password, created);

    // Two zeroed rows are appended as placeholders, and writeGlobalUsageMap then fills them,
    // marking no page as free.
    PageImage& global = t.modify(kGlobalUsageMapPage);
    initDataPage(global, 1);  // the owner Jet gives it
    appendRow(global, Bytes(kInlineUsageMapRowSize, 0), 0);  // the global map, written below
    appendRow(global, Bytes(kInlineUsageMapRowSize, 0), 0);
    writeGlobalUsageMap(pager, {});  // no page of the new file is free

    writeTableDef(t.modify(kCatalogPage), catalogTable());
    writeTableDef(t.modify(kAcesPage), permissionsTable());
    writeTableDef(t.modify(kQueriesPage), queriesTable());
    writeTableDef(t.modify(kRelationshipsPage), relationshipsTable());
    writeTableDef(t.modify(kCreatedTablePage), user);

    PageImage& maps = t.modify(kSystemMapsPage);
    initDataPage(maps, 0);
    // kSystemMapRows is 31 (rows 0 to 30). They are appended in order, so each row's number equals
    // its position and matches the numbers used in the definitions. The catalog's two own maps
    // mark page 14, the permissions' mark page 15, and each index map marks its root page.
    std::vector<Bytes> systemMaps(kSystemMapRows, usageMapRow({}));
    systemMaps[kCatalogMaps.owned] = systemMaps[kCatalogMaps.free] = usageMapRow({kCatalogRowsPage});
    systemMaps[kAcesMaps.owned] = systemMaps[kAcesMaps.free] = usageMapRow({kAceRowsPage});
    for (const SystemIndex& index : kSystemIndexes) systemMaps[index.mapRow] = usageMapRow({index.rootPage});
    for (const Bytes& m : systemMaps) appendRow(maps, m, 0);

    // Rows go in the order userTable numbered them: own maps, one per index, then a pair per
    // long-value column.
    PageImage& userMaps = t.modify(kUserMapsPage);
    initDataPage(userMaps, 0);
    appendRow(userMaps, usageMapRow({}), 0);  // owned data pages
    appendRow(userMaps, usageMapRow({}), 0);  // data pages with free space
    for (size_t k = 0; k < schema.indexes.size(); ++k)
      appendRow(userMaps, usageMapRow({uint32_t(kUserIndexRootsPage + k)}), 0);
    for (size_t i = 0; i < user.lvMaps.size(); ++i) {
      appendRow(userMaps, usageMapRow({}), 0);
      appendRow(userMaps, usageMapRow({}), 0);
    }

    // Each rows page records the definition page of the table it belongs to.
    initDataPage(t.modify(kCatalogRowsPage), kCatalogPage);
    initDataPage(t.modify(kAceRowsPage), kAcesPage);

    // Empty index roots; the catalog's and the permissions' get their rows below.
    for (const SystemIndex& index : kSystemIndexes)
      buildIndexTree(pager, index.table, {}, index.rootPage, [] { return 0u; });
    // Every index root starts empty. Only the catalog's and the permissions' indexes are rebuilt
    // below, so the queries and relationships indexes stay empty.
    for (size_t k = 0; k < schema.indexes.size(); ++k)
      buildIndexTree(pager, kCreatedTablePage, {}, uint32_t(kUserIndexRootsPage + k), [] { return 0u; });

    // Catalog rows: containers, the database object, the tables.
    TableWriter catalog(pager, kCatalogPage, "MSysObjects");
    const TableDef& cd = catalog.definition();
    // Ids, parents and flags pass through int32_t, so an unsigned id is stored as the signed Long
    // the column holds.
    auto catalogRow = [&](uint32_t id, uint32_t parent, const std::string& name, int type, uint32_t flags,
                          const Bytes& owner) {
      std::vector<Value> row(cd.columns.size());
      auto set = [&](const char* col, Value v) { row[*cd.columnPosition(col)] = std::move(v); };
      set("Id", int64_t(int32_t(id)));
      set("ParentId", int64_t(int32_t(parent)));
      set("Name", toUtf16(name));
      set("Type", int64_t(type));
      set("DateCreate", DateTime{created});
      set("DateUpdate", DateTime{created});
      set("Owner", owner);
      set("Flags", int64_t(int32_t(flags)));
      // Rows go in without index updates. buildIndexes builds both catalog indexes once all nine
      // rows exist.
      catalog.insertWithoutIndexes(row);
    };
    // A table's Id is its definition page.
    const uint32_t system = kObjectFlagSystem;
    catalogRow(kTablesContainer, kRootContainer, "Tables", kObjectTypeContainer, system, kEngineSid);
    catalogRow(kDatabasesContainer, kRootContainer, "Databases", kObjectTypeContainer, system, kEngineSid);
    catalogRow(kRelationshipsContainer, kRootContainer, "Relationships", kObjectTypeContainer, system, kEngineSid);
    catalogRow(kDatabaseObject, kDatabasesContainer, "MSysDb", kObjectTypeDatabase, system, kAdminSid);
    catalogRow(kCatalogPage, kTablesContainer, "MSysObjects", kObjectTypeTable, system, kEngineSid);
    catalogRow(kAcesPage, kTablesContainer, "MSysACEs", kObjectTypeTable, system, kEngineSid);
    catalogRow(kQueriesPage, kTablesContainer, "MSysQueries", kObjectTypeTable, system, kEngineSid);
    catalogRow(kRelationshipsPage, kTablesContainer, "MSysRelationships", kObjectTypeTable, system, kEngineSid);
    catalogRow(kCreatedTablePage, kTablesContainer, schema.name, kObjectTypeTable, 0, kAdminSid);
    size_t idPos = *cd.columnPosition("Id"), parentPos = *cd.columnPosition("ParentId"),
           namePos = *cd.columnPosition("Name");
    // Real 1 is the Id index and real 0 is (ParentId, Name), in the order catalogTable lists them.
    catalog.buildIndexes([&](size_t real, const std::vector<Value>& row) {
      if (real == 1) return encodeLongKey(int32_t(std::get<int64_t>(row[idPos])));
      return catalogNameKey(uint32_t(std::get<int64_t>(row[parentPos])), std::get<std::u16string>(row[namePos]));
    });

    // Permissions: those of an empty file, and for the new table what its
    // container passes on (full rights for each inheriting holder).
    TableWriter aces(pager, kAcesPage, "MSysACEs");
    const TableDef& ad = aces.definition();
    // Adds one permission row: an object id, a security id, an access mask and whether the row is
    // inherited.
    auto ace = [&](uint32_t object, const Bytes& sid, int32_t acm, bool inheritable) {
      std::vector<Value> row(ad.columns.size());
      row[*ad.columnPosition("ObjectId")] = int64_t(int32_t(object));
      row[*ad.columnPosition("SID")] = sid;
      row[*ad.columnPosition("ACM")] = int64_t(acm);
      row[*ad.columnPosition("FInheritable")] = inheritable;
      aces.insertWithoutIndexes(row);
    };
    ace(kCatalogPage, kAdminSid, 393216, false);
    ace(kAcesPage, kAdminSid, 393216, false);
    ace(kQueriesPage, kAdminSid, 393216, false);
    ace(kRelationshipsPage, kAdminSid, 917504, false);
    ace(kTablesContainer, kAdminsSid, 983294, true);
    ace(kTablesContainer, kAdminSid, 393217, false);
    ace(kRelationshipsContainer, kAdminsSid, 983294, true);
    ace(kRelationshipsContainer, kAdminSid, 393217, false);
    ace(kDatabasesContainer, kAdminSid, 393216, false);
    ace(kDatabaseObject, kAdminSid, 393230, false);
    ace(kDatabaseObject, kUsersSid, 14, false);
    ace(kQueriesPage, kUsersSid, 20, false);
    ace(kRelationshipsPage, kUsersSid, 20, false);
    ace(kCatalogPage, kUsersSid, 20, false);
    ace(kTablesContainer, kUsersSid, 1048319, true);
    ace(kRelationshipsContainer, kUsersSid, 1048575, true);
    // The new table gets rows for the admins and users groups directly, not through inheritance.
    ace(kCreatedTablePage, kAdminsSid, 1048575, false);
    ace(kCreatedTablePage, kUsersSid, 1048575, false);
    // No key callback is given here, unlike the catalog, so the ObjectId index is built without
    // one.
    aces.buildIndexes();

    // No page counts as part of the file until this commit. Any exception before it reaches the
    // catch block.
    t.commit();
  } catch (...) {
    // A Jet file locked open by the pager cannot be removed on every platform, so the pager is
    // closed first.
    pagerPtr.reset();  // closed first: an open file cannot be removed everywhere
    try {
      // A failure to remove the file is swallowed, so the original exception is the one that
      // propagates.
      vfs.remove(path);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace jet
