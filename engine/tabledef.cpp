/*
 * Turns a Jet 4 table definition, stored as a chain of pages, into a TableDef. readTableDef joins
 * the chain into one buffer and reads, in storage order, the header fields, the real-index row
 * counts, the column descriptors and then their names, the real indexes, the logical indexes and
 * then their names, and finally the long-value maps. A single cursor `pos` runs through all of
 * these, so each block must be read in that order. The column rules are checked once at the end,
 * and the columns are then reordered by column index. typeName gives the names used in these
 * errors.
 */
#include "engine/tabledef.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "engine/data_page.h"
#include "engine/text.h"
#include "engine/value.h"

namespace jet {
namespace {

// Each name is a 16-bit byte length followed by that many bytes of stored text, which may be in
// either of decodeText's two forms; `pos` is moved past both the length and the bytes.
std::string readName(ByteSpan buf, size_t& pos, const char* what) {
  uint16_t len = u16At(buf, pos, what);
  ByteSpan bytes = slice(buf, pos + kNameLengthSize, len, what);
  pos += kNameLengthSize + size_t{len};
  std::u16string name;
  decodeText(bytes, name);
  return toUtf8(name);
}

}  // namespace

// Each ColumnType value gets its own case and returns early. Only a raw byte that names no
// enumerator falls through to the hexadecimal form; a byte of 200, for example, would give
// "unknown(0xC8)".
std::string typeName(uint8_t rawType) {
  switch (static_cast<ColumnType>(rawType)) {
    case ColumnType::Boolean: return "boolean";
    case ColumnType::Byte: return "byte";
    case ColumnType::Integer: return "integer";
    case ColumnType::Long: return "long";
    case ColumnType::Currency: return "currency";
    case ColumnType::Float: return "float";
    case ColumnType::Double: return "double";
    case ColumnType::DateTime: return "datetime";
    case ColumnType::Binary: return "binary";
    case ColumnType::Text: return "text";
    case ColumnType::Ole: return "ole";
    case ColumnType::Memo: return "memo";
    case ColumnType::RepId: return "repid";
    case ColumnType::Numeric: return "numeric";
    case ColumnType::Complex: return "complex";
    case ColumnType::BigInt: return "bigint";
    case ColumnType::DateTimeExtended: return "datetimeextended";
  }
  // 24 bytes hold "unknown(0x" plus two hex digits and the terminator, with room to spare.
  char buf[24];
  std::snprintf(buf, sizeof buf, "unknown(0x%02X)", rawType);
  return buf;
}

// Through columnPosition, so when two columns share a name, the first in `columns` (column-index
// order) is the one returned.
const Column* TableDef::column(std::string_view name) const {
  auto pos = columnPosition(name);
  return pos ? &columns[*pos] : nullptr;
}

// A linear scan with an exact, case-sensitive comparison of the UTF-8 bytes.
std::optional<size_t> TableDef::columnPosition(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == name) return i;
  return std::nullopt;
}

TableDef readTableDef(Pager& pager, uint32_t firstPage) {
  TableDef t;
  t.page = firstPage;

  // Join the definition's pages; a page may appear only once.
  std::vector<uint8_t> buf;
  // Pages already joined: a chain that comes back to one of them would otherwise never reach the
  // terminating page 0.
  std::set<uint32_t> seen;
  for (uint32_t page = firstPage; page != 0;) {
    if (!seen.insert(page).second)
      throw FormatError("the definition of the table on page " + std::to_string(firstPage) +
                        " loops back to page " + std::to_string(page));
    PageRef image = pager.get(page);
    if ((*image)[kPageTypeOffset] != kPageTypeTableDef)
      throw FormatError("page " + std::to_string(page) + " should hold a table definition but has type " +
                        std::to_string((*image)[kPageTypeOffset]));
    t.definitionPages.push_back(page);
    // The first page is kept whole, header included, so every offset constant applies to `b` as it
    // does to that page. Later pages add only the bytes after their own header, which makes the
    // definition one continuous run.
    if (buf.empty())
      buf.assign(image->begin(), image->end());
    else
      buf.insert(buf.end(), image->begin() + kTableDefPageHeaderSize, image->end());
    // The next-page link is read from each page's own header; a value of 0 ends the chain.
    page = u32At(*image, kTableDefNextPageOffset, "table definition next page");
  }
  ByteSpan b(buf);
  auto where = [&](const std::string& what) {
    return "table definition on page " + std::to_string(firstPage) + ": " + what;
  };

  // All of these offsets fall in the first page's header, which is copied whole, so they read from
  // the first page alone.
  t.definitionLength = u32At(b, kTableDefLengthOffset, "table definition length");
  t.rowCount = u32At(b, kTableDefRowCountOffset, "row count");
  t.nextAutoNumber = u32At(b, kTableDefAutoNumberOffset, "next autonumber");
  t.tableType = u8At(b, kTableDefTableTypeOffset, "table type");
  t.maxColumns = u16At(b, kTableDefMaxColumnsOffset, "max columns");
  t.varColumnCount = u16At(b, kTableDefVarColumnsOffset, "variable column count");
  uint16_t columnCount = u16At(b, kTableDefColumnCountOffset, "column count");
  uint32_t indexCount = u32At(b, kTableDefIndexCountOffset, "index count");
  uint32_t realIndexCount = u32At(b, kTableDefRealIndexCountOffset, "real index count");
  t.ownedPages = RowPointer::fromRaw(u32At(b, kTableDefOwnedPagesOffset, "owned pages map"));
  t.freeSpacePages = RowPointer::fromRaw(u32At(b, kTableDefFreeSpacePagesOffset, "free space map"));

  // Counts must fit the bytes before anything is sized by them.
  uint64_t fixedBytes = kTableDefRealIndexSlotsOffset +
                        uint64_t{realIndexCount} * (kRealIndexSlotSize + kRealIndexEntrySize) +
                        uint64_t{columnCount} * (kColumnEntrySize + kNameLengthSize) +
                        uint64_t{indexCount} * (kLogicalIndexEntrySize + kNameLengthSize);
  // The sum is taken in 64 bits, so even the largest 32-bit counts multiplied by entry sizes
  // cannot wrap around and get past this check, and resize below is never asked for more than the
  // bytes could hold.
  if (fixedBytes > b.size())
    throw FormatError(where(std::to_string(columnCount) + " columns, " + std::to_string(indexCount) +
                            " indexes and " + std::to_string(realIndexCount) +
                            " real indexes do not fit in its " + std::to_string(b.size()) + " bytes"));

  // The slot block comes directly after the header. Only each slot's row count is kept here; `pos`
  // ends at the first column descriptor.
  size_t pos = kTableDefRealIndexSlotsOffset;
  std::vector<uint32_t> realIndexRows(realIndexCount);
  for (uint32_t i = 0; i < realIndexCount; ++i, pos += kRealIndexSlotSize)
    realIndexRows[i] = u32At(b, pos + kRealIndexSlotRowCountOffset, "real index row count");

  t.columns.resize(columnCount);
  for (auto& c : t.columns) {
    ByteSpan d = slice(b, pos, kColumnEntrySize, "column descriptor");
    c.rawType = d[kColumnEntryTypeOffset];
    c.number = u16At(d, kColumnEntryNumberOffset, "column number");
    c.varIndex = u16At(d, kColumnEntryVarIndexOffset, "column variable index");
    c.columnIndex = u16At(d, kColumnEntryIndexOffset, "column index");
    c.precision = d[kColumnEntryPrecisionOffset];
    c.scale = d[kColumnEntryScaleOffset];
    c.collation = u16At(d, kColumnEntryPrecisionOffset, "column collation");
    c.flags = d[kColumnEntryFlagsOffset];
    c.extraFlags = d[kColumnEntryExtraFlagsOffset];
    c.fixedOffset = u16At(d, kColumnEntryFixedOffsetOffset, "column fixed offset");
    c.size = u16At(d, kColumnEntryLengthOffset, "column length");
    pos += kColumnEntrySize;
  }
  // The names follow all the descriptors, in the same order, so the name at a given position
  // belongs to the descriptor at that position.
  for (auto& c : t.columns) c.name = readName(b, pos, "column name");

  t.realIndexes.resize(realIndexCount);
  for (uint32_t i = 0; i < realIndexCount; ++i) {
    ByteSpan d = slice(b, pos, kRealIndexEntrySize, "real index");
    RealIndex& r = t.realIndexes[i];
    // A real index's number is its position in the definition, which is the number that a logical
    // index's realIndex refers to.
    r.number = i;
    r.rowCount = realIndexRows[i];
    for (size_t k = 0; k < kRealIndexMaxColumns; ++k) {
      size_t at = kRealIndexEntryColumnsOffset + kRealIndexColumnSize * k;
      uint16_t number = u16At(d, at, "index column");
      // Unused column slots hold the no-column marker, so an index over two columns keeps just two
      // of the fixed slots.
      if (number == kNoColumnNumber) continue;
      r.columns.push_back({number, (d[at + kRealIndexColumnOrderOffset] & kIndexColumnAscending) != 0});
    }
    r.ownedPages = RowPointer::fromRaw(u32At(d, kRealIndexEntryOwnedPagesOffset, "index owned pages"));
    r.rootPage = u32At(d, kRealIndexEntryRootPageOffset, "index root page");
    // Four bytes follow the root page; the flags come after them (0x89 on a
    // primary key: unique, required, and the bit Access 2000 sets).
    r.flags = d[kRealIndexEntryFlagsOffset];
    pos += kRealIndexEntrySize;
  }

  t.indexes.resize(indexCount);
  for (auto& x : t.indexes) {
    ByteSpan d = slice(b, pos, kLogicalIndexEntrySize, "index");
    x.number = u32At(d, kLogicalIndexEntryNumberOffset, "index number");
    x.realIndex = u32At(d, kLogicalIndexEntryRealIndexOffset, "index real index");
    x.relatedTableType = d[kLogicalIndexEntryRelatedTableTypeOffset];
    x.relatedIndex = u32At(d, kLogicalIndexEntryRelatedIndexOffset, "related index");
    x.relatedTablePage = u32At(d, kLogicalIndexEntryRelatedTablePageOffset, "related table");
    x.cascadeUpdates = d[kLogicalIndexEntryCascadeUpdatesOffset] != 0;
    x.cascadeDeletes = d[kLogicalIndexEntryCascadeDeletesOffset] != 0;
    x.kind = d[kLogicalIndexEntryKindOffset];
    // Later readers look up realIndexes by this number, so a value past the count is rejected here
    // rather than being read out of range.
    if (x.realIndex >= realIndexCount)
      throw FormatError(where("index " + std::to_string(x.number) + " names real index " +
                              std::to_string(x.realIndex) + " of " + std::to_string(realIndexCount)));
    pos += kLogicalIndexEntrySize;
  }
  // Logical index names follow the logical entries in the same way that column names follow the
  // descriptors.
  for (auto& x : t.indexes) x.name = readName(b, pos, "index name");

  // Long-value column maps, up to a 0xFFFF column number. Some writers end
  // the definition without them.
  while (pos + sizeof(uint16_t) <= b.size()) {
    // The map list ends at the marker, or when fewer than two bytes are left; a definition that
    // ends with no maps therefore gives an empty longValueMaps.
    uint16_t number = u16At(b, pos, "long value map column");
    if (number == kNoColumnNumber) break;
    LongValueMaps m;
    m.columnNumber = number;
    m.ownedPages = RowPointer::fromRaw(u32At(b, pos + kLongValueMapOwnedPagesOffset, "long value owned pages"));
    m.freeSpacePages =
        RowPointer::fromRaw(u32At(b, pos + kLongValueMapFreeSpacePagesOffset, "long value free space pages"));
    t.longValueMaps.push_back(m);
    pos += kLongValueMapEntrySize;
  }

  // Check what rows will rely on: fixed columns inside a page, which no row
  // outgrows; and a definition that contradicts itself, which no writer
  // makes and whose rows would be read wrong (a column taken for null, or
  // an auto-number for a long value): an auto-number flag on a column not
  // of type long; the fixed-length flag on a long value (memo and OLE live
  // in the variable part of a row, by a 12-byte reference); a variable
  // column whose index lies past the table's count of variable columns
  // (every row of the table is written with that count).
  for (const auto& c : t.columns) {
    // The sum is widened to size_t, so an offset and a size near 65535 cannot wrap around and pass
    // the check.
    if (c.fixedLength() && size_t{c.fixedOffset} + c.size > kJet4PageSize)
      throw FormatError(where("column \"" + c.name + "\" lies outside any row"));
    if (c.autoLong() && c.type() != ColumnType::Long)
      throw FormatError(where("column \"" + c.name + "\" is an auto-number but of type " + typeName(c.rawType)));
    if (c.fixedLength() && c.isLongValue())
      throw FormatError(
          where("column \"" + c.name + "\" is of type " + typeName(c.rawType) + ", which cannot be fixed-length"));
    if (!c.fixedLength() && c.varIndex >= t.varColumnCount)
      throw FormatError(where("column \"" + c.name + "\" is variable column " + std::to_string(c.varIndex) + " of " +
                              std::to_string(t.varColumnCount)));
  }
  // Columns end up in column-index order, which TableDef's comment promises. The sort is stable,
  // so columns that share an index keep their descriptor order, and column() and columnPosition()
  // return the first of them.
  std::stable_sort(t.columns.begin(), t.columns.end(),
                   [](const Column& a, const Column& b) { return a.columnIndex < b.columnIndex; });
  return t;
}

}  // namespace jet
