#include "engine/tabledef.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "engine/data_page.h"
#include "engine/text.h"
#include "engine/value.h"

namespace jet {
namespace {

constexpr size_t kContinuationHeader = 8;
constexpr size_t kOffRowCount = 0x10;
constexpr size_t kOffNextAutoNumber = 0x14;
constexpr size_t kOffTableType = 0x28;
constexpr size_t kOffMaxColumns = 0x29;
constexpr size_t kOffVarColumns = 0x2B;
constexpr size_t kOffColumnCount = 0x2D;
constexpr size_t kOffIndexCount = 0x2F;
constexpr size_t kOffRealIndexCount = 0x33;
constexpr size_t kOffOwnedPages = 0x37;
constexpr size_t kOffFreeSpacePages = 0x3B;
constexpr size_t kOffRealIndexSlots = 0x3F;
constexpr size_t kRealIndexSlotSize = 12;
constexpr size_t kColumnSize = 25;
constexpr size_t kRealIndexSize = 52;
constexpr size_t kIndexSize = 28;
constexpr size_t kMaxIndexColumns = 10;
constexpr uint16_t kNoColumn = 0xFFFF;

std::string readName(ByteSpan buf, size_t& pos, const char* what) {
  uint16_t len = u16At(buf, pos, what);
  ByteSpan bytes = slice(buf, pos + 2, len, what);
  pos += 2 + size_t{len};
  std::u16string name;
  decodeText(bytes, name);
  return toUtf8(name);
}

}  // namespace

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
  char buf[24];
  std::snprintf(buf, sizeof buf, "unknown(0x%02X)", rawType);
  return buf;
}

const Column* TableDef::column(std::string_view name) const {
  auto pos = columnPosition(name);
  return pos ? &columns[*pos] : nullptr;
}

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
  std::set<uint32_t> seen;
  for (uint32_t page = firstPage; page != 0;) {
    if (!seen.insert(page).second)
      throw FormatError("the definition of the table on page " + std::to_string(firstPage) +
                        " loops back to page " + std::to_string(page));
    PageRef image = pager.get(page);
    if ((*image)[0] != kPageTypeTableDef)
      throw FormatError("page " + std::to_string(page) + " should hold a table definition but has type " +
                        std::to_string((*image)[0]));
    t.definitionPages.push_back(page);
    if (buf.empty())
      buf.assign(image->begin(), image->end());
    else
      buf.insert(buf.end(), image->begin() + kContinuationHeader, image->end());
    page = u32At(*image, 4, "table definition next page");
  }
  ByteSpan b(buf);
  auto where = [&](const std::string& what) {
    return "table definition on page " + std::to_string(firstPage) + ": " + what;
  };

  t.definitionLength = u32At(b, 8, "table definition length");
  t.rowCount = u32At(b, kOffRowCount, "row count");
  t.nextAutoNumber = u32At(b, kOffNextAutoNumber, "next autonumber");
  t.tableType = u8At(b, kOffTableType, "table type");
  t.maxColumns = u16At(b, kOffMaxColumns, "max columns");
  t.varColumnCount = u16At(b, kOffVarColumns, "variable column count");
  uint16_t columnCount = u16At(b, kOffColumnCount, "column count");
  uint32_t indexCount = u32At(b, kOffIndexCount, "index count");
  uint32_t realIndexCount = u32At(b, kOffRealIndexCount, "real index count");
  t.ownedPages = RowPointer::fromRaw(u32At(b, kOffOwnedPages, "owned pages map"));
  t.freeSpacePages = RowPointer::fromRaw(u32At(b, kOffFreeSpacePages, "free space map"));

  // Counts must fit the bytes before anything is sized by them.
  uint64_t fixedBytes = kOffRealIndexSlots + uint64_t{realIndexCount} * (kRealIndexSlotSize + kRealIndexSize) +
                        uint64_t{columnCount} * (kColumnSize + 2) + uint64_t{indexCount} * (kIndexSize + 2);
  if (fixedBytes > b.size())
    throw FormatError(where(std::to_string(columnCount) + " columns, " + std::to_string(indexCount) +
                            " indexes and " + std::to_string(realIndexCount) +
                            " real indexes do not fit in its " + std::to_string(b.size()) + " bytes"));

  size_t pos = kOffRealIndexSlots;
  std::vector<uint32_t> realIndexRows(realIndexCount);
  for (uint32_t i = 0; i < realIndexCount; ++i, pos += kRealIndexSlotSize)
    realIndexRows[i] = u32At(b, pos + 4, "real index row count");

  t.columns.resize(columnCount);
  for (auto& c : t.columns) {
    ByteSpan d = slice(b, pos, kColumnSize, "column descriptor");
    c.rawType = d[0];
    c.number = u16At(d, 5, "column number");
    c.varIndex = u16At(d, 7, "column variable index");
    c.columnIndex = u16At(d, 9, "column index");
    c.precision = d[11];
    c.scale = d[12];
    c.collation = u16At(d, 11, "column collation");
    c.flags = d[15];
    c.extraFlags = d[16];
    c.fixedOffset = u16At(d, 21, "column fixed offset");
    c.size = u16At(d, 23, "column length");
    pos += kColumnSize;
  }
  for (auto& c : t.columns) c.name = readName(b, pos, "column name");

  t.realIndexes.resize(realIndexCount);
  for (uint32_t i = 0; i < realIndexCount; ++i) {
    ByteSpan d = slice(b, pos, kRealIndexSize, "real index");
    RealIndex& r = t.realIndexes[i];
    r.number = i;
    r.rowCount = realIndexRows[i];
    for (size_t k = 0; k < kMaxIndexColumns; ++k) {
      uint16_t number = u16At(d, 4 + 3 * k, "index column");
      if (number == kNoColumn) continue;
      r.columns.push_back({number, (d[4 + 3 * k + 2] & 0x01) != 0});
    }
    r.ownedPages = RowPointer::fromRaw(u32At(d, 34, "index owned pages"));
    r.rootPage = u32At(d, 38, "index root page");
    // Four bytes follow the root page; the flags come after them (0x89 on a
    // primary key: unique, required, and the bit Access 2000 sets).
    r.flags = d[46];
    pos += kRealIndexSize;
  }

  t.indexes.resize(indexCount);
  for (auto& x : t.indexes) {
    ByteSpan d = slice(b, pos, kIndexSize, "index");
    x.number = u32At(d, 4, "index number");
    x.realIndex = u32At(d, 8, "index real index");
    x.relatedTableType = d[12];
    x.relatedIndex = u32At(d, 13, "related index");
    x.relatedTablePage = u32At(d, 17, "related table");
    x.cascadeUpdates = d[21] != 0;
    x.cascadeDeletes = d[22] != 0;
    x.kind = d[23];
    if (x.realIndex >= realIndexCount)
      throw FormatError(where("index " + std::to_string(x.number) + " names real index " +
                              std::to_string(x.realIndex) + " of " + std::to_string(realIndexCount)));
    pos += kIndexSize;
  }
  for (auto& x : t.indexes) x.name = readName(b, pos, "index name");

  // Long-value column maps, up to a 0xFFFF column number. Some writers end
  // the definition without them.
  while (pos + 2 <= b.size()) {
    uint16_t number = u16At(b, pos, "long value map column");
    if (number == kNoColumn) break;
    LongValueMaps m;
    m.columnNumber = number;
    m.ownedPages = RowPointer::fromRaw(u32At(b, pos + 2, "long value owned pages"));
    m.freeSpacePages = RowPointer::fromRaw(u32At(b, pos + 6, "long value free space pages"));
    t.longValueMaps.push_back(m);
    pos += 10;
  }

  // Check what rows will rely on: fixed columns inside the row limit and
  // variable indexes inside the variable column count.
  for (const auto& c : t.columns) {
    if (c.fixedLength() && size_t{c.fixedOffset} + c.size > kJetMaxRowSize)
      throw FormatError(where("column \"" + c.name + "\" lies outside any row"));
  }
  std::stable_sort(t.columns.begin(), t.columns.end(),
                   [](const Column& a, const Column& b) { return a.columnIndex < b.columnIndex; });
  return t;
}

}  // namespace jet
