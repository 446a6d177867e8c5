// Table definitions (TDEF pages, type 0x02) of Jet 4.
//
// A definition starts on its own page and continues on further TDEF pages
// through the next-page pointer at 0x04; each continuation page contributes
// its bytes from offset 8 on. Offsets below are in that joined buffer.
//   0x08 definition length       0x10 row count      0x14 next autonumber
//   0x28 table type (0x4E user, 0x53 system)          0x29 max columns
//   0x2B variable column count   0x2D column count
//   0x2F logical index count     0x33 real index count
//   0x37 owned pages usage map (row pointer)   0x3B free space pages map
//   0x3F real index slots: 12 bytes each (4 unknown, 4 row count, 4 unknown)
//   then columns: 25 bytes each
//     +0 type  +5 column number  +7 variable index  +9 column index
//     +11 precision/collation +12 scale  +15 flags  +16 extra flags
//     +21 fixed offset  +23 length in bytes
//   then column names: 2-byte byte length + UTF-16LE
//   then real indexes: 52 bytes each
//     +0 unknown(4) +4 10 x (column number 2, order 1) +34 owned pages map
//     +38 root page  +42 unknown(4)  +46 flags (0x01 unique, 0x02 ignore
//     nulls, 0x08 required)
//   then logical indexes: 28 bytes each
//     +4 index number +8 real index number +12 related table type
//     +13 related index +17 related table page +21 cascade updates
//     +22 cascade deletes +23 kind (1 primary key, 2 foreign key)
//   then logical index names: 2-byte byte length + UTF-16LE
//   then per long-value column: column number, owned and free space maps,
//   until column number 0xFFFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/row_pointer.h"

namespace jet {

class Pager;

enum class ColumnType : uint8_t {
  Boolean = 0x01,
  Byte = 0x02,
  Integer = 0x03,
  Long = 0x04,
  Currency = 0x05,
  Float = 0x06,
  Double = 0x07,
  DateTime = 0x08,
  Binary = 0x09,
  Text = 0x0A,
  Ole = 0x0B,
  Memo = 0x0C,
  RepId = 0x0F,
  Numeric = 0x10,
  Complex = 0x12,
  BigInt = 0x13,
  DateTimeExtended = 0x14,
};

// The common lower-case names: "boolean", "byte", "integer", "long",
// "currency", "float", "double", "datetime", "binary", "text", "ole", "memo",
// "repid", "numeric", "complex", "bigint", "datetimeextended"; otherwise
// "unknown(0xNN)".
std::string typeName(uint8_t rawType);

// Column flag bits (+15) and extra flag bits (+16).
inline constexpr uint8_t kColumnFixedLength = 0x01;
// Set on every column Access writes; readers call it "nullable" (mdbtools)
// or "updatable" (Jackcess). A NOT NULL constraint is a column property, not
// this bit.
inline constexpr uint8_t kColumnNullable = 0x02;
inline constexpr uint8_t kColumnAutoLong = 0x04;
inline constexpr uint8_t kColumnAutoUuid = 0x40;
inline constexpr uint8_t kColumnHyperlink = 0x80;
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;  // extra flags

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
  bool unique() const { return flags & 0x01; }
  bool ignoreNulls() const { return flags & 0x02; }
  bool required() const { return flags & 0x08; }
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
  bool primaryKey() const { return kind == 1; }
  bool foreignKey() const { return kind == 2; }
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
