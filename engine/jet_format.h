// The Jet 4 file layout in one place: page types, and the offsets, sizes and
// flags of every structure the engine reads or writes. Readers, writers, the
// creator and the checker all take them from here.
//
// Each structure has a block comment that draws it (OFFSET, SIZE, MEANING),
// followed by its constants. Numbers are little-endian, except inside index
// entries, whose keys, row pointers and child pages are big-endian so that
// entries sort by their bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace jet {

/*
** FILE AND PAGES
**
** A Jet 4 file is a sequence of 4096-byte pages. Three of them have fixed
** places:
**
**    page 0    the header page
**    page 1    the global usage map: its row 0 lists the pages that are free
**    page 2    the table definition of the catalog, MSysObjects
**
** Every page begins the same way:
**
**   OFFSET  SIZE  MEANING
**    0x00     1   page type (kPageType...)
**    0x01     1   0x01 on every page type
**
** Pages that nothing refers to may carry any type (Jet leaves released
** pages, retyped 8 or 9, where they are).
*/
inline constexpr uint32_t kJet4PageSize = 4096;
inline constexpr uint32_t kHeaderPage = 0;
inline constexpr uint32_t kGlobalUsageMapPage = 1;
inline constexpr uint8_t kGlobalUsageMapRow = 0;
inline constexpr uint32_t kCatalogPage = 2;

inline constexpr size_t kPageTypeOffset = 0x00;
inline constexpr size_t kPageMarkerOffset = 0x01;
inline constexpr uint8_t kPageMarker = 0x01;

inline constexpr uint8_t kPageTypeHeader = 0x00;
inline constexpr uint8_t kPageTypeData = 0x01;      // table rows and long values
inline constexpr uint8_t kPageTypeTableDef = 0x02;  // table definitions
inline constexpr uint8_t kPageTypeIndexNode = 0x03; // index pages above the leaves
inline constexpr uint8_t kPageTypeIndexLeaf = 0x04;
inline constexpr uint8_t kPageTypeUsageMap = 0x05;  // bitmaps of reference usage maps

/*
** HEADER PAGE (page 0)
**
**   OFFSET  SIZE  MEANING
**    0x00     4   00 01 00 00: page type 0x00 and the page marker
**    0x04    16   "Standard Jet DB\0" ("Standard ACE DB\0" in ACE files)
**    0x14     1   format version: 0 Jet 3, 1 Jet 4, 2 and above ACE
**    0x18   128   masked region, XOR-ed with the RC4 key stream of the key
**                 C7 DA 39 6B; offsets inside it are page offsets too:
**      0x3C     2   code page
**      0x3E     4   encoding key: non-zero when pages 1.. are RC4-encrypted
**      0x42    40   database password, 20 UTF-16LE characters, XOR-ed again
**                   with the 4 little-endian bytes of (int) creation date,
**                   repeated
**      0x6E     2   default sort order (then 2 bytes of its version)
**      0x72     8   creation date (Jet date: a double of days)
**    0x98     2   0x0654 in files Jet makes; meaning unknown
**    0x9C     3   "4.0", the engine version as text
**    0xE00        a constant block to the page end: 0x01, then 0x01 at every
**                 odd offset
**
** A few more bytes of the masked region are constant in files Jet makes,
** meaning unknown (kHeaderJetConstants).
*/
inline constexpr std::array<uint8_t, 4> kHeaderPageStart{0x00, 0x01, 0x00, 0x00};
inline constexpr size_t kHeaderMagicOffset = 0x04;
inline constexpr char kHeaderJetMagic[] = "Standard Jet DB";  // 16 bytes with its NUL
inline constexpr char kHeaderAceMagic[] = "Standard ACE DB";
inline constexpr size_t kHeaderMagicSize = sizeof kHeaderJetMagic;
inline constexpr size_t kHeaderVersionOffset = 0x14;
inline constexpr uint8_t kJet4Version = 1;

inline constexpr size_t kHeaderMaskOffset = 0x18;
inline constexpr size_t kHeaderMaskSize = 128;
inline constexpr std::array<uint8_t, 4> kHeaderMaskKey{0xC7, 0xDA, 0x39, 0x6B};
inline constexpr size_t kHeaderCodePageOffset = 0x3C;
inline constexpr size_t kHeaderEncodingKeyOffset = 0x3E;
inline constexpr size_t kHeaderPasswordOffset = 0x42;
inline constexpr size_t kHeaderPasswordBytes = 40;
inline constexpr size_t kHeaderSortOrderOffset = 0x6E;
inline constexpr size_t kHeaderCreationDateOffset = 0x72;

struct HeaderConstant {
  size_t offset;
  uint8_t value;
};
// Bytes of the masked region (given in the clear) that Jet writes into every
// new file.
inline constexpr std::array<HeaderConstant, 9> kHeaderJetConstants{{
    {0x19, 0x01}, {0x1C, 0x01}, {0x1D, 0x01}, {0x20, 0x02}, {0x24, 0x03},
    {0x28, 0x04}, {0x2C, 0x05}, {0x6A, 0xAA}, {0x6B, 0x21},
}};
inline constexpr size_t kHeaderUnknown98Offset = 0x98;
inline constexpr uint16_t kHeaderUnknown98Value = 0x0654;
inline constexpr size_t kHeaderEngineVersionOffset = 0x9C;
inline constexpr char kHeaderEngineVersion[] = "4.0";
inline constexpr size_t kHeaderTrailerOffset = 0xE00;

/*
** DATA PAGE (type 0x01): table rows, and long values on "LVAL" pages
**
**   OFFSET  SIZE  MEANING
**    0x00     1   page type 0x01
**    0x01     1   0x01
**    0x02     2   free space: the gap between the row offset table and the
**                 lowest row
**    0x04     4   owner: the table definition page, or "LVAL" on a page of
**                 long values
**    0x08     4   write stamp (0 in files this engine writes)
**    0x0C     2   row count: slots in the row offset table
**    0x0E   2*n   row offset table, one 2-byte entry per slot:
**                   bits 0-12   the row's first byte in the page
**                   0x2000      never seen set
**                   0x4000      overflow pointer: the row is a 4-byte row
**                               pointer to the row's real data
**                   0x8000      not a live row: deleted, or the target of an
**                               overflow pointer
**
** Rows are packed from the end of the page downwards: slot 0 ends at the
** page end, slot n ends where slot n-1 starts. A slot flagged both 0x4000
** and 0x8000 with no bytes is a removed row.
**
** A row pointer (overflow pointers, usage maps, long values) is 4 bytes: the
** slot in the low byte, the page in the upper three (see RowPointer). So a
** page holds at most 255 rows, and a row at most the page less its header
** and one slot.
*/
inline constexpr size_t kDataPageFreeSpaceOffset = 0x02;
inline constexpr size_t kDataPageOwnerOffset = 0x04;
inline constexpr size_t kDataPageRowCountOffset = 0x0C;
inline constexpr size_t kDataPageRowTableOffset = 0x0E;
inline constexpr size_t kRowOffsetSize = 2;
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr uint16_t kRowFlagsMask = 0xE000;
inline constexpr uint16_t kRowFlagUnknown = 0x2000;
inline constexpr uint16_t kRowFlagOverflow = 0x4000;
inline constexpr uint16_t kRowFlagNotLive = 0x8000;
inline constexpr size_t kRowPointerSize = 4;
inline constexpr std::array<uint8_t, 4> kLongValuePageOwner{'L', 'V', 'A', 'L'};

inline constexpr uint16_t kMaxRowsPerPage = 255;
inline constexpr size_t kMaxRowSize = kJet4PageSize - kDataPageRowTableOffset - kRowOffsetSize;

/*
** ROW (the bytes of one slot of a data page)
**
**   OFFSET                 SIZE  MEANING
**     +0                     2   column count when the row was written
**     +2                         fixed-length columns, each at its column's
**                                fixed offset from here
**     ...                        variable-length column data
**     end - m - 2 - 2(v+1)   2(v+1)  variable offsets, from the end
**                                backwards: var column 0's nearest the
**                                count, the end of the data last
**     end - m - 2            2   variable column count v
**     end - m                m   null mask, m = ceil(column count / 8): bit
**                                n set means column number n is present
**                                (for booleans: true)
**
** The variable part (offsets and count) is there only when the table has
** variable columns. Rows written before a column was added have a smaller
** column count and fewer variable offsets; such columns read as null.
** Deleted columns leave gaps in the column numbers, which index the null
** mask.
*/
inline constexpr size_t kRowColumnCountSize = 2;
inline constexpr size_t kRowFixedAreaOffset = kRowColumnCountSize;
inline constexpr size_t kRowVarCountSize = 2;
inline constexpr size_t kRowVarOffsetSize = 2;

/*
** LONG VALUES (memo and OLE columns)
**
** The column holds a 12-byte reference in the row:
**
**   OFFSET  SIZE  MEANING
**     +0      4   length in the low 30 bits, the kind in the top two:
**                   0x80000000  the data follows inline, from +12
**                   0x40000000  the data is the whole of one row on an LVAL
**                               page
**                   neither     the data is a chain of LVAL rows
**     +4      4   row pointer of the (first) LVAL row
**     +8      4   write stamp
**
** Each row of a chain:
**
**     +0      4   row pointer of the next part (0 in the last)
**     +4          the part's data
*/
inline constexpr uint32_t kLongValueInline = 0x80000000u;
inline constexpr uint32_t kLongValueSinglePage = 0x40000000u;
inline constexpr uint32_t kLongValueKindMask = 0xC0000000u;
inline constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFFu;
inline constexpr size_t kLongValueLengthOffset = 0;
inline constexpr size_t kLongValuePointerOffset = 4;
inline constexpr size_t kLongValueReferenceSize = 12;
inline constexpr size_t kLongValueChainLinkSize = kRowPointerSize;

/*
** USAGE MAPS: which pages belong to a table, an index or a long-value column
** (or are free, in the global map). A map is one row on a data page, named by
** a row pointer. Its first byte is its kind:
**
**   inline (0):
**     +0      1   0x00
**     +1      4   first page of the window
**     +5          bitmap: bit n (low bit first) set means page first + n is
**                 in the map. Jet makes these 64 bytes long.
**
**   reference (1):
**     +0      1   0x01
**     +1    4*n   page numbers of usage-map pages (0: none yet); page k of
**                 the list covers pages from k * (page size - 4) * 8 on
**
** THE GLOBAL USAGE MAP (page 1, row 0) lists the free pages. Access keeps it
** over every page of the file: a new file's 69-byte inline row covers pages
** 0-511, with the pages past the end marked free; as the file grows past
** them, the row grows on page 1 (a 743-page file: a 101-byte row, pages
** 0-767). Its reference form has one slot per usage-map page up to the
** largest Jet 4 file (2 GB: 17 slots, a 69-byte row again).
**
** USAGE-MAP PAGE (type 0x05)
**
**   OFFSET  SIZE  MEANING
**    0x00     1   page type 0x05
**    0x01     1   0x01
**    0x02     2   0
**    0x04         bitmap, as in an inline map
*/
inline constexpr size_t kUsageMapKindOffset = 0;
inline constexpr uint8_t kUsageMapInline = 0;
inline constexpr uint8_t kUsageMapReference = 1;
inline constexpr size_t kUsageMapStartPageOffset = 1;
inline constexpr size_t kUsageMapBitmapOffset = 5;
inline constexpr size_t kUsageMapPagesOffset = 1;
inline constexpr size_t kUsageMapPageNumberSize = 4;
inline constexpr size_t kInlineUsageMapBitmapSize = 64;
inline constexpr size_t kInlineUsageMapRowSize = kUsageMapBitmapOffset + kInlineUsageMapBitmapSize;
inline constexpr size_t kUsageMapPageBitmapOffset = 0x04;
// Pages one usage-map page covers.
inline constexpr size_t usageMapPageSpan(size_t pageSize) { return (pageSize - kUsageMapPageBitmapOffset) * 8; }
inline constexpr uint32_t kJet4MaxPages = 0x80000000u / kJet4PageSize;  // 2 GB
inline constexpr size_t kGlobalUsageMapMinPages = kInlineUsageMapBitmapSize * 8;  // 512

/*
** TABLE DEFINITION (type 0x02)
**
** A definition starts on its own page and continues on further definition
** pages through the next-page pointer; each continuation page adds its bytes
** from 0x08 on. Offsets from 0x08 on are in the bytes so joined.
**
**   OFFSET  SIZE  MEANING
**    0x00     1   page type 0x02
**    0x01     1   0x01
**    0x02     2   free space on the page, less 8
**    0x04     4   next definition page (0: none)
**    0x08     4   definition length
**    0x0C     4   structure tag 1625
**    0x10     4   row count
**    0x14     4   next auto-number
**    0x18     4   0x01: auto-numbering enabled (one byte, then three zero)
**    0x1C     4   auto-number of complex columns (0 in Jet 4)
**    0x20     8   unknown
**    0x28     1   table type: 0x4E user, 0x53 system
**    0x29     2   max columns (deleted ones included)
**    0x2B     2   variable column slots (deleted ones included)
**    0x2D     2   column count
**    0x2F     4   logical index count
**    0x33     4   real index count
**    0x37     4   usage map of the table's pages (row pointer)
**    0x3B     4   usage map of its pages with free space (row pointer)
**    0x3F         real index slots, 12 bytes each:
**                   +0 4 unknown   +4 4 row count   +8 4 zero
**      then       columns, 25 bytes each:
**                   +0  1 type (ColumnType)    +1  4 structure tag
**                   +5  2 column number (null-mask bit; gaps for deleted
**                         columns)
**                   +7  2 slot in the variable offset table
**                   +9  2 column index (position among live columns)
**                   +11 2 precision and scale (numeric), or sort order
**                         (text and memo)
**                   +13 2 sort order version
**                   +15 1 flags (kColumn...)   +16 1 extra flags
**                   +17 4 zero
**                   +21 2 offset in the row's fixed area
**                   +23 2 length in bytes (0 for memo and OLE)
**      then       column names: 2-byte byte length, UTF-16LE
**      then       real indexes (the B-trees), 52 bytes each:
**                   +0  4 index structure tag 1923
**                   +4 30 10 x (column number 2 bytes, 0xFFFF none;
**                         order 1 byte, 0x01 ascending)
**                   +34 4 usage map of the index's pages (row pointer)
**                   +38 4 root page
**                   +42 4 unknown
**                   +46 1 flags (kIndexFlag...)
**                   +47 1 0 (2 on indexes of complex columns)
**                   +48 4 zero
**      then       logical indexes (as Access lists them), 28 bytes each:
**                   +0  4 structure tag          +4  4 index number
**                   +8  4 real index number      +12 1 related table type
**                   +13 4 related index (0xFFFFFFFF: none)
**                   +17 4 related table page     +21 1 cascade updates
**                   +22 1 cascade deletes        +23 1 kind (kIndexKind...)
**                   +24 4 zero
**      then       logical index names: 2-byte byte length, UTF-16LE
**      then       per long-value column, 10 bytes:
**                   +0 2 column number   +2 4 usage map of its pages
**                   +6 4 usage map of its pages with free space
**                 until the column number 0xFFFF (some writers leave it out)
*/
inline constexpr size_t kTableDefFreeSpaceOffset = 0x02;
inline constexpr size_t kTableDefFreeSpaceBias = 8;
inline constexpr size_t kTableDefNextPageOffset = 0x04;
inline constexpr size_t kTableDefPageHeaderSize = 0x08;  // what a continuation page does not add
inline constexpr size_t kTableDefLengthOffset = 0x08;
inline constexpr size_t kTableDefTagOffset = 0x0C;
inline constexpr size_t kTableDefRowCountOffset = 0x10;
inline constexpr size_t kTableDefAutoNumberOffset = 0x14;
inline constexpr size_t kTableDefAutoNumberFlagOffset = 0x18;
inline constexpr size_t kTableDefTableTypeOffset = 0x28;
inline constexpr size_t kTableDefMaxColumnsOffset = 0x29;
inline constexpr size_t kTableDefVarColumnsOffset = 0x2B;
inline constexpr size_t kTableDefColumnCountOffset = 0x2D;
inline constexpr size_t kTableDefIndexCountOffset = 0x2F;
inline constexpr size_t kTableDefRealIndexCountOffset = 0x33;
inline constexpr size_t kTableDefOwnedPagesOffset = 0x37;
inline constexpr size_t kTableDefFreeSpacePagesOffset = 0x3B;
inline constexpr size_t kTableDefRealIndexSlotsOffset = 0x3F;

inline constexpr uint32_t kTableDefStructureTag = 1625;
inline constexpr uint32_t kTableDefIndexTag = 1923;
inline constexpr uint8_t kTableTypeUser = 0x4E;
inline constexpr uint8_t kTableTypeSystem = 0x53;
inline constexpr uint16_t kNoColumnNumber = 0xFFFF;
inline constexpr size_t kNameLengthSize = 2;

inline constexpr size_t kRealIndexSlotSize = 12;
inline constexpr size_t kRealIndexSlotRowCountOffset = 4;

inline constexpr size_t kColumnEntrySize = 25;
inline constexpr size_t kColumnEntryTypeOffset = 0;
inline constexpr size_t kColumnEntryTagOffset = 1;
inline constexpr size_t kColumnEntryNumberOffset = 5;
inline constexpr size_t kColumnEntryVarIndexOffset = 7;
inline constexpr size_t kColumnEntryIndexOffset = 9;
inline constexpr size_t kColumnEntryPrecisionOffset = 11;  // also the sort order (2 bytes)
inline constexpr size_t kColumnEntryScaleOffset = 12;
inline constexpr size_t kColumnEntryFlagsOffset = 15;
inline constexpr size_t kColumnEntryExtraFlagsOffset = 16;
inline constexpr size_t kColumnEntryFixedOffsetOffset = 21;
inline constexpr size_t kColumnEntryLengthOffset = 23;

inline constexpr size_t kRealIndexEntrySize = 52;
inline constexpr size_t kRealIndexEntryColumnsOffset = 4;
inline constexpr size_t kRealIndexMaxColumns = 10;
inline constexpr size_t kRealIndexColumnSize = 3;  // column number, then order
inline constexpr size_t kRealIndexColumnOrderOffset = 2;
inline constexpr uint8_t kIndexColumnAscending = 0x01;
inline constexpr size_t kRealIndexEntryOwnedPagesOffset = 34;
inline constexpr size_t kRealIndexEntryRootPageOffset = 38;
inline constexpr size_t kRealIndexEntryFlagsOffset = 46;

inline constexpr size_t kLogicalIndexEntrySize = 28;
inline constexpr size_t kLogicalIndexEntryNumberOffset = 4;
inline constexpr size_t kLogicalIndexEntryRealIndexOffset = 8;
inline constexpr size_t kLogicalIndexEntryRelatedTableTypeOffset = 12;
inline constexpr size_t kLogicalIndexEntryRelatedIndexOffset = 13;
inline constexpr size_t kLogicalIndexEntryRelatedTablePageOffset = 17;
inline constexpr size_t kLogicalIndexEntryCascadeUpdatesOffset = 21;
inline constexpr size_t kLogicalIndexEntryCascadeDeletesOffset = 22;
inline constexpr size_t kLogicalIndexEntryKindOffset = 23;
inline constexpr uint32_t kNoRelatedIndex = 0xFFFFFFFFu;

inline constexpr size_t kLongValueMapEntrySize = 10;
inline constexpr size_t kLongValueMapOwnedPagesOffset = 2;
inline constexpr size_t kLongValueMapFreeSpacePagesOffset = 6;

// Column types (+0 of a column entry).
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

// Column flag bits (+15).
inline constexpr uint8_t kColumnFixedLength = 0x01;
// Set on every column Access writes; readers call it "nullable" (mdbtools)
// or "updatable" (Jackcess). A NOT NULL constraint is a column property, not
// this bit.
inline constexpr uint8_t kColumnNullable = 0x02;
inline constexpr uint8_t kColumnAutoLong = 0x04;
inline constexpr uint8_t kColumnSystem = 0x10;      // kept by Jet itself (system tables)
inline constexpr uint8_t kColumnSecurityId = 0x20;  // holds a security identifier
inline constexpr uint8_t kColumnAutoUuid = 0x40;
inline constexpr uint8_t kColumnHyperlink = 0x80;
// Extra flag bits (+16).
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;

// Real index flag bits (+46).
inline constexpr uint8_t kIndexFlagUnique = 0x01;
inline constexpr uint8_t kIndexFlagIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexFlagRequired = 0x08;
inline constexpr uint8_t kIndexFlagJet4 = 0x80;  // set by Access 2000 and later on every index
// Logical index kinds (+23).
inline constexpr uint8_t kIndexKindPrimaryKey = 1;
inline constexpr uint8_t kIndexKindForeignKey = 2;

/*
** INDEX PAGES (node 0x03, leaf 0x04)
**
**   OFFSET  SIZE  MEANING
**    0x00     1   page type
**    0x01     1   0x01
**    0x02     2   free space
**    0x04     4   the table definition page
**    0x08     4   write stamp
**    0x0C     4   previous page on this level (0: none)
**    0x10     4   next page on this level (0: none)
**    0x14     4   tail page (nodes: the last child, which has no entry of
**                 its own; 0: none)
**    0x18     2   length of the prefix every entry shares with the first
**    0x1A     1   level: the page's height above the leaves (0 on a leaf)
**    0x1B   453   entry-end bitmap: bit i (low bit first) set means an entry
**                 ends at 0x1E0 + i
**   0x1E0         entries, back to back. The first is stored whole; every
**                 later one leaves out the shared prefix.
**
** An entry is
**
**     key         one part per index column (below)
**     3 bytes     page of the row it stands for (big-endian)
**     1 byte      slot of that row
**     4 bytes     nodes only: the child page (big-endian)
**
** A node entry repeats the last entry of its child. Entries sort by their
** bytes (key, then row), which is why keys are made so that byte order is
** value order. One key part:
**
**     flag        0x7F a value follows, 0x00 null (ascending);
**                 0x80 and 0xFF in a descending column
**     value       whole numbers big-endian with the sign bit flipped (bytes,
**                 which are unsigned, as they are); floating point and dates
**                 big-endian with the sign bit flipped when positive, every
**                 bit inverted when negative; text as weights of the sort
**                 order, 0x01, then case and accent marks (0x00 when none).
**                 Every value byte inverted in a descending column.
*/
inline constexpr size_t kIndexPageFreeSpaceOffset = 0x02;
inline constexpr size_t kIndexPageOwnerOffset = 0x04;
inline constexpr size_t kIndexPagePrevOffset = 0x0C;
inline constexpr size_t kIndexPageNextOffset = 0x10;
inline constexpr size_t kIndexPageTailOffset = 0x14;
inline constexpr size_t kIndexPagePrefixOffset = 0x18;
inline constexpr size_t kIndexPageLevelOffset = 0x1A;
inline constexpr size_t kIndexPageMaskOffset = 0x1B;
inline constexpr size_t kIndexPageEntriesOffset = 0x1E0;

inline constexpr size_t kIndexEntryRowSize = 4;    // 3-byte page, 1-byte slot
inline constexpr size_t kIndexEntryChildSize = 4;  // nodes only
inline constexpr uint8_t kIndexKeyPresent = 0x7F;  // ascending; descending: its complement
inline constexpr uint8_t kIndexKeyNull = 0x00;     // ascending; descending: its complement
inline constexpr uint8_t kTextKeyWeightsEnd = 0x01;
inline constexpr uint8_t kTextKeyNoMarks = 0x00;

/*
** THE CATALOG: the table MSysObjects, defined on page 2
**
** One row per object. Id holds a table's definition page in its low 24
** bits; Type says what the object is (the low 7 bits: 1 a table, 2 the
** database, 3 a container); Flags marks system objects with either
** 0x80000000 or 0x00000002.
*/
inline constexpr uint32_t kObjectIdPageMask = 0x00FFFFFFu;
inline constexpr int64_t kObjectTypeMask = 0x7F;
inline constexpr int kObjectTypeTable = 1;
inline constexpr int kObjectTypeDatabase = 2;
inline constexpr int kObjectTypeContainer = 3;
inline constexpr uint32_t kObjectFlagSystem = 0x80000000u;
inline constexpr uint32_t kObjectFlagSystemOld = 0x00000002u;

// The general sort order (LCID 1033), of text columns and of the file.
inline constexpr uint16_t kSortOrderGeneral = 0x0409;

}  // namespace jet
