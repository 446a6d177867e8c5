// Table definitions (type 0x02 pages) of Jet 4, read into TableDef: columns,
// real and logical indexes, usage maps. The layout is drawn in jet_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/jet_format.h"
#include "engine/row_pointer.h"

namespace jet {

class Pager;

// The common lower-case names: "boolean", "byte", "integer", "long",
// "currency", "float", "double", "datetime", "binary", "text", "ole", "memo",
// "repid", "numeric", "complex", "bigint", "datetimeextended"; otherwise
// "unknown(0xNN)".
std::string typeName(uint8_t rawType);

struct Column {
  std::string name;  // UTF-8
  uint8_t rawType = 0;
  ColumnType type() const { return static_cast<ColumnType>(rawType); }
  uint16_t number = 0;       // column number: index into a row's null mask
  uint16_t varIndex = 0;     // slot in a row's variable offset table
  uint16_t columnIndex = 0;  // position among the live columns
  uint16_t fixedOffset = 0;  // offset in a row's fixed area (after the count)
  uint16_t size = 0;         // as stored, in bytes; TEXT(255) is 510
  uint8_t precision = 0;     // numeric only
  uint8_t scale = 0;         // numeric only
  uint16_t collation = 0;    // text and memo: sort order
  uint8_t flags = 0;
  uint8_t extraFlags = 0;

  bool fixedLength() const { return flags & kColumnFixedLength; }
  bool nullable() const { return flags & kColumnNullable; }
  bool autoLong() const { return flags & kColumnAutoLong; }
  bool autoUuid() const { return flags & kColumnAutoUuid; }
  bool compressedUnicode() const { return extraFlags & kColumnCompressedUnicode; }
  bool isLongValue() const {
    return type() == ColumnType::Memo || type() == ColumnType::Ole;
  }
  // Boolean columns keep their value in the null mask and take no row bytes.
  bool inNullMaskOnly() const { return type() == ColumnType::Boolean; }
  // Bytes the column takes in a row (0 for booleans, whatever is stored).
  uint16_t dataSize() const { return inNullMaskOnly() ? 0 : size; }
};

struct IndexColumn {
  uint16_t columnNumber = 0;
  bool ascending = true;
};

// A real index: the B-tree that one or more logical indexes share.
struct RealIndex {
  uint32_t number = 0;
  uint32_t rowCount = 0;  // from the slot block; unreliable in some files
  std::vector<IndexColumn> columns;
  RowPointer ownedPages;
  uint32_t rootPage = 0;
  uint8_t flags = 0;
  bool unique() const { return flags & kIndexFlagUnique; }
  bool ignoreNulls() const { return flags & kIndexFlagIgnoreNulls; }
  bool required() const { return flags & kIndexFlagRequired; }
};

// A logical index as Access shows it (primary key, index, relationship).
struct Index {
  std::string name;  // UTF-8
  uint32_t number = 0;
  uint32_t realIndex = 0;
  uint8_t relatedTableType = 0;
  uint32_t relatedIndex = 0;
  uint32_t relatedTablePage = 0;
  bool cascadeUpdates = false;
  bool cascadeDeletes = false;
  uint8_t kind = 0;  // 1 primary key, 2 foreign key, 0 other
  bool primaryKey() const { return kind == kIndexKindPrimaryKey; }
  bool foreignKey() const { return kind == kIndexKindForeignKey; }
};

// Usage maps of one long-value column (memo / OLE).
struct LongValueMaps {
  uint16_t columnNumber = 0;
  RowPointer ownedPages;
  RowPointer freeSpacePages;
};

struct TableDef {
  std::string name;  // UTF-8, from the catalog
  uint32_t page = 0;  // first definition page
  std::vector<uint32_t> definitionPages;  // all, first one first
  uint32_t definitionLength = 0;
  uint32_t rowCount = 0;
  uint32_t nextAutoNumber = 0;
  uint8_t tableType = 0;
  uint16_t maxColumns = 0;
  uint16_t varColumnCount = 0;
  RowPointer ownedPages;
  RowPointer freeSpacePages;
  std::vector<Column> columns;  // live columns, by column index
  std::vector<RealIndex> realIndexes;
  std::vector<Index> indexes;
  std::vector<LongValueMaps> longValueMaps;

  // The column named `name`, or nullptr.
  const Column* column(std::string_view name) const;
  // Position of `name` in `columns`, or std::nullopt.
  std::optional<size_t> columnPosition(std::string_view name) const;
};

// Reads the definition that starts at `page`. Throws FormatError.
TableDef readTableDef(Pager& pager, uint32_t page);

}  // namespace jet
