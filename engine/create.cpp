#include "engine/create.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/header.h"
#include "engine/index_tree.h"
#include "engine/value.h"
#include "engine/write_space.h"
#include "engine/write_table.h"

namespace jet {
namespace {

constexpr uint32_t kPageSize = kJet4PageSize;
constexpr uint32_t kStructureTag = 1625;  // heads a definition and each column / logical index block
constexpr uint32_t kIndexTag = 1923;      // heads each real index block
constexpr size_t kUsageMapRowSize = 69;   // type, start page, 64 bytes of bitmap
constexpr uint16_t kGeneralSortOrder = 0x0409;

// Catalog object ids of the three containers and the database object.
constexpr uint32_t kRootContainer = 0x0F000000;
constexpr uint32_t kTablesContainer = 0x0F000001;
constexpr uint32_t kDatabasesContainer = 0x0F000002;
constexpr uint32_t kRelationshipsContainer = 0x0F000003;
constexpr uint32_t kDatabaseObject = 0x10000000;
constexpr uint32_t kSystemFlag = 0x80000000;

// Security ids Jet writes into a new file: the engine's, the admin user's and
// the admins group's, as an ADOX-made empty database has them.
const Bytes kEngineSid{0x65, 0x89};
const Bytes kAdminSid{0x64, 0x8B};
const Bytes kAdminsSid{0x65, 0x8E};
const Bytes kUsersSid{0x65, 0x8B};

struct RawColumn {
  const char* name;
  uint8_t type;
  uint16_t number, varIndex;
  uint8_t flags;
  uint16_t fixedOffset, size;
  uint8_t extraFlags = 0;
  uint16_t columnId = 0;
  uint16_t misc = kGeneralSortOrder;
};
struct RawRealIndex {
  std::vector<uint16_t> columns;  // ascending
  RowPointer usageMap;
  uint32_t root;
  uint8_t flags;
};
struct RawLogicalIndex {
  std::string name;
  uint32_t number, real;
  uint8_t kind;
};
struct RawLvMap {
  uint16_t column;
  RowPointer used, free;
};
struct RawTable {
  uint8_t tableType;
  uint16_t maxColumns, varColumns;
  RowPointer used, free;
  std::vector<RawColumn> columns;
  std::vector<RawRealIndex> reals;
  std::vector<RawLogicalIndex> logicals;
  std::vector<RawLvMap> lvMaps;
};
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
void appendU32(Bytes& out, uint32_t v) {
  appendU16(out, uint16_t(v));
  appendU16(out, uint16_t(v >> 16));
}

void writeTableDef(PageImage& page, const RawTable& t) {
  Bytes b(0x3F, 0);
  b[0] = kPageTypeTableDef;
  b[1] = 0x01;
  putU32(&b[0x0C], kStructureTag);
  putU32(&b[0x18], 1);  // auto-numbering enabled
  b[0x28] = t.tableType;
  putU16(&b[0x29], t.maxColumns);
  putU16(&b[0x2B], t.varColumns);
  putU16(&b[0x2D], uint16_t(t.columns.size()));
  putU32(&b[0x2F], uint32_t(t.logicals.size()));
  putU32(&b[0x33], uint32_t(t.reals.size()));
  putU32(&b[0x37], t.used.raw());
  putU32(&b[0x3B], t.free.raw());
  for (size_t i = 0; i < t.reals.size(); ++i) b.insert(b.end(), 12, 0);
  for (const RawColumn& c : t.columns) {
    size_t at = b.size();
    b.insert(b.end(), 25, 0);
    b[at] = c.type;
    putU32(&b[at + 1], kStructureTag);
    putU16(&b[at + 5], c.number);
    putU16(&b[at + 7], c.varIndex);
    putU16(&b[at + 9], c.columnId);
    putU16(&b[at + 11], c.misc);
    b[at + 15] = c.flags;
    b[at + 16] = c.extraFlags;
    putU16(&b[at + 21], c.fixedOffset);
    putU16(&b[at + 23], c.size);
  }
  for (const RawColumn& c : t.columns) appendName(b, c.name);
  for (const RawRealIndex& r : t.reals) {
    appendU32(b, kIndexTag);
    for (size_t k = 0; k < 10; ++k) {
      if (k < r.columns.size()) {
        appendU16(b, r.columns[k]);
        b.push_back(0x01);
      } else {
        appendU16(b, 0xFFFF);
        b.push_back(0x00);
      }
    }
    appendU32(b, r.usageMap.raw());
    appendU32(b, r.root);
    appendU32(b, 0);
    b.push_back(r.flags);
    b.push_back(0);
    appendU32(b, 0);
  }
  for (const RawLogicalIndex& l : t.logicals) {
    appendU32(b, kStructureTag);
    appendU32(b, l.number);
    appendU32(b, l.real);
    b.push_back(0);           // related table type
    appendU32(b, 0xFFFFFFFF);  // related index: none
    appendU32(b, 0);          // related table page
    b.push_back(0);
    b.push_back(0);
    b.push_back(l.kind);
    appendU32(b, 0);
  }
  for (const RawLogicalIndex& l : t.logicals) appendName(b, l.name);
  for (const RawLvMap& m : t.lvMaps) {
    appendU16(b, m.column);
    appendU32(b, m.used.raw());
    appendU32(b, m.free.raw());
  }
  appendU16(b, 0xFFFF);
  if (b.size() > kPageSize)
    throw std::invalid_argument("a table definition of " + std::to_string(b.size()) +
                                " bytes does not fit on one page");
  putU32(&b[0x08], uint32_t(b.size()));
  putU16(&b[0x02], uint16_t(kPageSize - b.size() - 8));
  std::fill(page.begin(), page.end(), 0);
  std::memcpy(page.data(), b.data(), b.size());
}

// The system tables as Jet lays them out in a new file (column blocks in
// name order, as Jet keeps them).
RawTable catalogTable() {
  RawTable t{0x53, 17, 11, {6, 0}, {6, 1}, {}, {}, {}, {}};
  t.columns = {
      {"Connect", 0x0C, 9, 3, 0x12, 0, 0},      {"Database", 0x0C, 8, 2, 0x12, 0, 0},
      {"DateCreate", 0x08, 4, 1, 0x13, 10, 8},  {"DateUpdate", 0x08, 5, 1, 0x13, 18, 8},
      {"Flags", 0x04, 7, 2, 0x13, 26, 4},       {"ForeignName", 0x0A, 10, 4, 0x12, 0, 510},
      {"Id", 0x04, 0, 0, 0x13, 0, 4},           {"Lv", 0x0B, 13, 7, 0x12, 0, 0},
      {"LvExtra", 0x0B, 16, 10, 0x12, 0, 0},    {"LvModule", 0x0B, 15, 9, 0x12, 0, 0},
      {"LvProp", 0x0B, 14, 8, 0x12, 0, 0},      {"Name", 0x0A, 2, 0, 0x12, 0, 510},
      {"Owner", 0x09, 6, 1, 0x32, 0, 510},      {"ParentId", 0x04, 1, 0, 0x13, 4, 4},
      {"RmtInfoLong", 0x0B, 12, 6, 0x12, 0, 0}, {"RmtInfoShort", 0x09, 11, 5, 0x12, 0, 510},
      {"Type", 0x03, 3, 1, 0x13, 8, 2},
  };
  t.reals = {{{1, 2}, {6, 16}, 7, 0x81}, {{0}, {6, 17}, 8, 0x81}};
  t.logicals = {{"Id", 1, 1, 1}, {"ParentIdName", 0, 0, 0}};
  t.lvMaps = {{9, {6, 4}, {6, 5}},   {8, {6, 2}, {6, 3}},   {13, {6, 8}, {6, 9}},  {16, {6, 14}, {6, 15}},
              {15, {6, 12}, {6, 13}}, {14, {6, 10}, {6, 11}}, {12, {6, 6}, {6, 7}}};
  return t;
}

RawTable permissionsTable() {
  RawTable t{0x53, 4, 1, {6, 18}, {6, 19}, {}, {}, {}, {}};
  t.columns = {{"ACM", 0x04, 2, 1, 0x13, 4, 4},
               {"FInheritable", 0x01, 3, 1, 0x13, 0, 1},
               {"ObjectId", 0x04, 0, 0, 0x13, 0, 4},
               {"SID", 0x09, 1, 0, 0x32, 0, 510}};
  t.reals = {{{0}, {6, 20}, 9, 0x88}};
  t.logicals = {{"ObjectId", 0, 0, 0}};
  return t;
}

RawTable queriesTable() {
  RawTable t{0x53, 8, 4, {6, 21}, {6, 22}, {}, {}, {}, {}};
  t.columns = {{"Attribute", 0x02, 1, 0, 0x13, 4, 1}, {"Expression", 0x0C, 5, 3, 0x12, 0, 0},
               {"Flag", 0x03, 6, 4, 0x13, 5, 2},      {"LvExtra", 0x04, 7, 4, 0x13, 7, 4},
               {"Name1", 0x0A, 3, 1, 0x12, 0, 510},   {"Name2", 0x0A, 4, 2, 0x12, 0, 510},
               {"ObjectId", 0x04, 0, 0, 0x13, 0, 4},  {"Order", 0x09, 2, 0, 0x12, 0, 510}};
  t.reals = {{{0, 1, 2}, {6, 25}, 10, 0x81}};
  t.logicals = {{"ObjectIdAttribute", 0, 0, 1}};
  t.lvMaps = {{5, {6, 23}, {6, 24}}};
  return t;
}

RawTable relationshipsTable() {
  RawTable t{0x53, 8, 5, {6, 26}, {6, 27}, {}, {}, {}, {}};
  t.columns = {{"ccolumn", 0x04, 2, 1, 0x13, 4, 4},           {"grbit", 0x04, 1, 1, 0x13, 0, 4},
               {"icolumn", 0x04, 3, 1, 0x13, 8, 4},           {"szColumn", 0x0A, 5, 2, 0x12, 0, 510},
               {"szObject", 0x0A, 4, 1, 0x12, 0, 510},        {"szReferencedColumn", 0x0A, 7, 4, 0x12, 0, 510},
               {"szReferencedObject", 0x0A, 6, 3, 0x12, 0, 510}, {"szRelationship", 0x0A, 0, 0, 0x12, 0, 510}};
  t.reals = {{{0}, {6, 28}, 11, 0x82}, {{4}, {6, 29}, 12, 0x82}, {{6}, {6, 30}, 13, 0x82}};
  t.logicals = {{"szObject", 1, 1, 0}, {"szReferencedObject", 2, 2, 0}, {"szRelationship", 0, 0, 0}};
  return t;
}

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
RawTable userTable(const TableSchema& spec, std::vector<std::string>& names) {
  RawTable t{0x4E, uint16_t(spec.columns.size()), 0, {17, 0}, {17, 1}, {}, {}, {}, {}};
  uint16_t fixedAt = 0, varAt = 0;
  names.clear();
  names.reserve(spec.columns.size());
  for (size_t i = 0; i < spec.columns.size(); ++i) {
    const ColumnSchema& c = spec.columns[i];
    names.push_back(c.name);
    RawColumn r{names.back().c_str(), uint8_t(c.type), uint16_t(i), 0, 0x02, 0, c.size};
    r.columnId = uint16_t(i);
    bool text = c.type == ColumnType::Text || c.type == ColumnType::Memo;
    r.misc = text ? kGeneralSortOrder : 0;
    r.extraFlags = (text && c.compressedUnicode) ? kColumnCompressedUnicode : 0;
    uint16_t width = fixedWidth(c.type);
    if (width) {
      r.flags = 0x03 | (c.autoNumber ? kColumnAutoLong : 0);
      r.size = width;
      r.fixedOffset = c.type == ColumnType::Boolean ? 0 : fixedAt;
      if (c.type != ColumnType::Boolean) fixedAt += width;
    } else if (c.type == ColumnType::Text || c.type == ColumnType::Binary || c.type == ColumnType::Memo ||
               c.type == ColumnType::Ole) {
      if ((c.type == ColumnType::Text || c.type == ColumnType::Binary) && (c.size == 0 || c.size > 510))
        throw std::invalid_argument("column \"" + c.name + "\" needs a size of 1 to 510 bytes");
      if (c.type == ColumnType::Memo || c.type == ColumnType::Ole) r.size = 0;
      r.varIndex = varAt++;
    } else {
      throw std::invalid_argument("column \"" + c.name + "\" has a type new tables cannot have here");
    }
    if (c.autoNumber && c.type != ColumnType::Long)
      throw std::invalid_argument("auto-number column \"" + c.name + "\" must be a long integer");
    t.columns.push_back(r);
  }
  t.varColumns = varAt;
  uint8_t mapRow = 2;
  for (size_t k = 0; k < spec.indexes.size(); ++k) {
    const IndexSchema& ix = spec.indexes[k];
    RawRealIndex r{{}, {17, mapRow++}, uint32_t(18 + k), uint8_t(0x80)};
    if (ix.unique || ix.primaryKey) r.flags |= 0x01;
    if (ix.primaryKey) r.flags |= 0x08;
    for (const std::string& col : ix.columns) {
      size_t pos = 0;
      while (pos < spec.columns.size() && spec.columns[pos].name != col) ++pos;
      if (pos == spec.columns.size())
        throw std::invalid_argument("index \"" + ix.name + "\" names no column of the table: " + col);
      r.columns.push_back(uint16_t(pos));
    }
    t.reals.push_back(r);
    t.logicals.push_back({ix.name, uint32_t(k), uint32_t(k), uint8_t(ix.primaryKey ? 1 : 0)});
  }
  for (size_t i = 0; i < spec.columns.size(); ++i) {
    ColumnType type = spec.columns[i].type;
    if (type != ColumnType::Memo && type != ColumnType::Ole) continue;
    RowPointer used{17, mapRow++};
    RowPointer free{17, mapRow++};
    t.lvMaps.push_back({uint16_t(i), used, free});
  }
  return t;
}

// An inline usage map row holding `pages` (all below 512).
Bytes usageMapRow(std::initializer_list<uint32_t> pages) {
  Bytes row(kUsageMapRowSize, 0);
  for (uint32_t p : pages) row[5 + p / 8] |= uint8_t(1u << (p % 8));
  return row;
}

void writeHeader(PageImage& page, const std::string& password, double created) {
  std::fill(page.begin(), page.end(), 0);
  page[1] = 0x01;
  std::memcpy(&page[4], "Standard Jet DB", 15);
  page[kHeaderVersionOffset] = kJet4Version;
  // Fields of the masked region, in the clear.
  page[0x19] = 0x01;
  page[0x1C] = 0x01;
  page[0x1D] = 0x01;
  for (uint8_t i = 2; i <= 5; ++i) page[0x18 + 4 * i] = i;
  putU16(&page[kHeaderCodePageOffset], 1252);
  putU16(&page[0x6A], 0x21AA);
  putU16(&page[kHeaderSortOrderOffset], kGeneralSortOrder);
  uint64_t bits;
  std::memcpy(&bits, &created, 8);
  putU32(&page[kHeaderCreationDateOffset], uint32_t(bits));
  putU32(&page[kHeaderCreationDateOffset + 4], uint32_t(bits >> 32));
  // Bytes that are not UTF-8 (a password typed in a GBK terminal) would be
  // stored as U+FFFD, which no later entry of the same bytes matches.
  if (findInvalidUtf8(password) != std::string::npos)
    throw std::invalid_argument("the database password is not valid UTF-8 text");
  std::u16string pw = toUtf16(password);
  if (pw.size() > kHeaderPasswordBytes / 2)
    throw std::invalid_argument("a database password has at most 20 characters");
  std::array<uint8_t, 4> mask = passwordMask(created);
  for (size_t i = 0; i < kHeaderPasswordBytes; ++i) {
    uint8_t byte = 0;
    if (i / 2 < pw.size()) byte = uint8_t(i % 2 ? pw[i / 2] >> 8 : pw[i / 2]);
    page[kHeaderPasswordOffset + i] = byte ^ mask[i % 4];
  }
  toggleHeaderMask(page.data());
  // Engine version text and the constant block at the end of the page.
  page[0x98] = 0x54;
  page[0x99] = 0x06;
  std::memcpy(&page[0x9C], "4.0", 3);
  page[0xE00] = 0x01;
  for (size_t i = 0xE01; i < kPageSize; i += 2) page[i] = 0x01;
}

// General sort order weights of the letters in the catalog's own names; the
// catalog index on (ParentId, Name) needs them. Case does not change a weight.
uint8_t letterWeight(char c) {
  static const char* letters = "abcdehijlmnopqrstuy";
  static const uint8_t weights[] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x57, 0x59, 0x5B, 0x5E, 0x60,
                                    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x76};
  char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  for (size_t i = 0; letters[i]; ++i)
    if (letters[i] == lower) return weights[i];
  throw std::invalid_argument(std::string("catalog names of new files use only known letters, not '") + c + "'");
}

std::vector<uint8_t> catalogNameKey(uint32_t parentId, const std::u16string& name) {
  std::vector<uint8_t> key = encodeLongKey(int32_t(parentId));
  key.push_back(0x7F);
  for (char16_t c : name) {
    if (c > 0x7F) throw std::invalid_argument("catalog names of new files are ASCII");
    key.push_back(letterWeight(char(c)));
  }
  key.push_back(0x01);  // end of the text's weights
  key.push_back(0x00);  // no case or accent marks follow
  return key;
}

}  // namespace

double jetNow() {
  using namespace std::chrono;
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  // 1970-01-01 is day 25569 of the Jet calendar; keep whole milliseconds.
  return 25569.0 + std::round(seconds * 1000.0) / 86400000.0;
}

void createDatabase(Vfs& vfs, const std::string& path, const TableSchema& spec, const CreateOptions& options) {
  for (char c : spec.name) letterWeight(c);  // a name the catalog index can hold
  double created = options.creationDate.value_or(jetNow());
  std::vector<std::string> names;
  RawTable user = userTable(spec, names);

  PagerOptions po;
  po.durability = options.durability;
  auto pagerPtr = std::make_unique<Pager>(Pager::open(vfs, path, OpenMode::Create, po));
  Pager& pager = *pagerPtr;
  try {
    Transaction t(pager);
    uint32_t userPages = 18 + uint32_t(spec.indexes.size());
    for (uint32_t i = 0; i < userPages; ++i) t.append();

    writeHeader(t.modify(0), options.password, created);

    PageImage& global = t.modify(1);
    initDataPage(global, 1);
    {
      Bytes freeMap(kUsageMapRowSize, 0);
      for (uint32_t p = userPages; p < (kUsageMapRowSize - 5) * 8; ++p) freeMap[5 + p / 8] |= uint8_t(1u << (p % 8));
      appendRow(global, freeMap, 0);
      appendRow(global, Bytes(kUsageMapRowSize, 0), 0);
    }

    writeTableDef(t.modify(2), catalogTable());
    writeTableDef(t.modify(3), permissionsTable());
    writeTableDef(t.modify(4), queriesTable());
    writeTableDef(t.modify(5), relationshipsTable());
    writeTableDef(t.modify(kCreatedTablePage), user);

    PageImage& maps = t.modify(6);
    initDataPage(maps, 0);
    std::vector<Bytes> systemMaps(31, usageMapRow({}));
    systemMaps[0] = systemMaps[1] = usageMapRow({14});
    systemMaps[16] = usageMapRow({7});
    systemMaps[17] = usageMapRow({8});
    systemMaps[18] = systemMaps[19] = usageMapRow({15});
    systemMaps[20] = usageMapRow({9});
    systemMaps[25] = usageMapRow({10});
    systemMaps[28] = usageMapRow({11});
    systemMaps[29] = usageMapRow({12});
    systemMaps[30] = usageMapRow({13});
    for (const Bytes& m : systemMaps) appendRow(maps, m, 0);

    PageImage& userMaps = t.modify(17);
    initDataPage(userMaps, 0);
    appendRow(userMaps, usageMapRow({}), 0);  // owned data pages
    appendRow(userMaps, usageMapRow({}), 0);  // data pages with free space
    for (size_t k = 0; k < spec.indexes.size(); ++k) appendRow(userMaps, usageMapRow({uint32_t(18 + k)}), 0);
    for (size_t i = 0; i < user.lvMaps.size(); ++i) {
      appendRow(userMaps, usageMapRow({}), 0);
      appendRow(userMaps, usageMapRow({}), 0);
    }

    initDataPage(t.modify(14), 2);
    initDataPage(t.modify(15), 3);

    // Empty index roots; the catalog's and the permissions' get their rows below.
    const uint32_t leafOwners[][2] = {{7, 2}, {8, 2}, {9, 3}, {10, 4}, {11, 5}, {12, 5}, {13, 5}};
    for (auto [page, owner] : leafOwners) buildIndexTree(pager, owner, {}, page, [] { return 0u; });
    for (size_t k = 0; k < spec.indexes.size(); ++k)
      buildIndexTree(pager, kCreatedTablePage, {}, uint32_t(18 + k), [] { return 0u; });

    // Catalog rows: containers, the database object, the tables.
    TableWriter catalog(pager, 2, "MSysObjects");
    const TableDef& cd = catalog.definition();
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
      catalog.insertWithoutIndexes(row);
    };
    catalogRow(kTablesContainer, kRootContainer, "Tables", 3, kSystemFlag, kEngineSid);
    catalogRow(kDatabasesContainer, kRootContainer, "Databases", 3, kSystemFlag, kEngineSid);
    catalogRow(kRelationshipsContainer, kRootContainer, "Relationships", 3, kSystemFlag, kEngineSid);
    catalogRow(kDatabaseObject, kDatabasesContainer, "MSysDb", 2, kSystemFlag, kAdminSid);
    catalogRow(2, kTablesContainer, "MSysObjects", 1, kSystemFlag, kEngineSid);
    catalogRow(3, kTablesContainer, "MSysACEs", 1, kSystemFlag, kEngineSid);
    catalogRow(4, kTablesContainer, "MSysQueries", 1, kSystemFlag, kEngineSid);
    catalogRow(5, kTablesContainer, "MSysRelationships", 1, kSystemFlag, kEngineSid);
    catalogRow(kCreatedTablePage, kTablesContainer, spec.name, 1, 0, kAdminSid);
    size_t idPos = *cd.columnPosition("Id"), parentPos = *cd.columnPosition("ParentId"),
           namePos = *cd.columnPosition("Name");
    catalog.buildIndexes([&](size_t real, const std::vector<Value>& row) {
      if (real == 1) return encodeLongKey(int32_t(std::get<int64_t>(row[idPos])));
      return catalogNameKey(uint32_t(std::get<int64_t>(row[parentPos])), std::get<std::u16string>(row[namePos]));
    });

    // Permissions: those of an empty file, and for the new table what its
    // container passes on (full rights for each inheriting holder).
    TableWriter aces(pager, 3, "MSysACEs");
    const TableDef& ad = aces.definition();
    auto ace = [&](uint32_t object, const Bytes& sid, int32_t acm, bool inheritable) {
      std::vector<Value> row(ad.columns.size());
      row[*ad.columnPosition("ObjectId")] = int64_t(int32_t(object));
      row[*ad.columnPosition("SID")] = sid;
      row[*ad.columnPosition("ACM")] = int64_t(acm);
      row[*ad.columnPosition("FInheritable")] = inheritable;
      aces.insertWithoutIndexes(row);
    };
    ace(2, kAdminSid, 393216, false);
    ace(3, kAdminSid, 393216, false);
    ace(4, kAdminSid, 393216, false);
    ace(5, kAdminSid, 917504, false);
    ace(kTablesContainer, kAdminsSid, 983294, true);
    ace(kTablesContainer, kAdminSid, 393217, false);
    ace(kRelationshipsContainer, kAdminsSid, 983294, true);
    ace(kRelationshipsContainer, kAdminSid, 393217, false);
    ace(kDatabasesContainer, kAdminSid, 393216, false);
    ace(kDatabaseObject, kAdminSid, 393230, false);
    ace(kDatabaseObject, kUsersSid, 14, false);
    ace(4, kUsersSid, 20, false);
    ace(5, kUsersSid, 20, false);
    ace(2, kUsersSid, 20, false);
    ace(kTablesContainer, kUsersSid, 1048319, true);
    ace(kRelationshipsContainer, kUsersSid, 1048575, true);
    ace(kCreatedTablePage, kAdminsSid, 1048575, false);
    ace(kCreatedTablePage, kUsersSid, 1048575, false);
    aces.buildIndexes();

    t.commit();
  } catch (...) {
    pagerPtr.reset();  // closed first: an open file cannot be removed everywhere
    try {
      vfs.remove(path);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace jet
