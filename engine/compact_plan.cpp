/*
 * Builds the compaction plan from the original file, all inside the constructor. It marks page 0
 * as the header, reads the global usage map on page 1 and the catalog on page 2 to find every
 * table, then plans each table in turn: its definition, usage maps, rows, long values and indexes.
 * Every page each structure uses is recorded through claim, so no page can serve two structures.
 * Afterwards the global map's bitmap pages and all index pages are dropped, and each remaining
 * page is numbered by its position among the kept pages, in original order. Anything that cannot
 * be carried over unchanged throws CompactError naming the page or slot, and scanTable is a shared
 * row walker that follows overflow pointers.
 */
#include "engine/compact_plan.h"

#include <algorithm>
#include <set>

#include "engine/data_page.h"
#include "engine/long_value.h"
#include "engine/page_source.h"
#include "engine/row.h"
#include "engine/text.h"
#include "engine/usage_map.h"

namespace jet::compaction {
namespace {

constexpr uint32_t kGlobalMapPage = 1;
constexpr uint32_t kCatalogPage = 2;
// The catalog Type value of a table row; readCatalog plans only rows carrying it.
constexpr int64_t kObjectTypeTable = 1;
// A table whose catalog Flags share any bit with this mask is planned as a system table (user
// false), and only such tables get their object-id columns looked up.
constexpr uint32_t kSystemObjectFlags = 0x80000000u | 0x02u;
// Only slots with both bits set count as deleted. NotLive alone marks the target of an overflow
// pointer and Overflow alone marks the slot that points away; both stay part of a row.
constexpr uint16_t kDeletedFlags = kRowFlagNotLive | kRowFlagOverflow;

// Columns that hold object ids: MSysObjects' own, the ids other Jet system
// tables name objects by, and the ones Access's navigation pane copies from
// MSysObjects. A value there that is a table's id (its definition page)
// follows the table when its definition moves.
struct ObjectIdColumn {
  const char* table;
  const char* column;
};
constexpr ObjectIdColumn kObjectIdColumns[] = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysQueries", "ObjectId"},
    {"MSysNavPaneObjectIDs", "Id"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneGroups", "ObjectID"},
};

bool deleted(uint16_t flags) { return (flags & kDeletedFlags) == kDeletedFlags; }
// Page in the high bits, slot in the low 16: page 5, slot 3 packs to 0x50003. Error messages
// unpack it with >> 16 and & 0xFFFF.
uint64_t packed(uint32_t page, uint16_t slot) { return (uint64_t{page} << 16) | slot; }
std::string pageText(uint32_t page) { return "page " + std::to_string(page); }
std::string slotText(uint32_t page, uint16_t slot) { return pageText(page) + " slot " + std::to_string(slot); }

// Payload bytes of a key column whose key has a fixed width (0: not fixed).
size_t keyWidth(ColumnType type) {
  switch (type) {
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long:
    case ColumnType::Float: return 4;
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Currency: return 8;
    default: return 0;
  }
}

// A value that is not a whole number, such as a null, yields the fallback, so a catalog row with
// no integer Type reads as 0 and is passed over.
int64_t wholeOr(const Value& v, int64_t fallback) {
  return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : fallback;
}

}  // namespace

void scanTable(Pager& pager, PageSource& pages, const TableDef& table,
               const std::vector<uint32_t>& dataPages, const std::function<void(const RowView&)>& visit) {
  for (uint32_t number : dataPages) {
    PageRef image = pages.get(number);
    DataPage page(*image, number);
    // Pages owned by another table, or holding long values, are skipped silently here, whereas
    // planRows throws on them.
    if (page.isLongValuePage() || page.owner() != table.page) continue;
    for (uint16_t slot = 0; slot < page.rowCount(); ++slot) {
      RowSlot s = page.slot(slot);
      // Targets of overflow pointers are not live, so they are skipped here and each moved row is
      // visited once, through its pointer.
      if (!s.live()) continue;
      RowLocation location{number, slot};
      if (!s.overflow()) {
        visit(RowView(table, page.rowBytes(s), location, pager, pages));
        continue;
      }
      // An overflow slot's first four bytes are a raw row pointer to where the row now lies. The
      // view is still given the pointer's location.
      RowPointer target = RowPointer::fromRaw(u32At(page.rowBytes(s), 0, "overflow row pointer"));
      PinnedRow moved = readRowAt(pages, target, "overflow row pointer");
      visit(RowView(table, moved.bytes, location, pager, pages));
    }
  }
}

Plan::Plan(Pager& source) : source_(source), pageCount_(source.pageCount()) {
  // Pages 0 to 2 (header, global map, catalog) must all exist.
  if (pageCount_ <= kCatalogPage) throw CompactError("the file is too short to hold a database");
  roles_.assign(pageCount_, Role::Unused);
  claimedBy_.assign(pageCount_, std::string());
  claim(0, Role::Header, 0, "the header");
  // The global map is read before the catalog so page 1 is already claimed as GlobalMap, which
  // readMap relies on for the FreePages map.
  readFreePageMap();
  readCatalog();
  // tables_ is filled by readCatalog, with the catalog itself at position 0, so its pages are
  // claimed before any other table's.
  for (size_t t = 0; t < tables_.size(); ++t) planTable(t);

  // The global map is written afresh for the new file
  // (engine/global_usage_map.h): its bitmap pages go.
  for (uint32_t p : freePages_.mapPages)
    if (p) roles_[p] = Role::Unused;
  // Kept pages are numbered consecutively. With roles Header, GlobalMap, Definition, Unused, Data
  // for pages 0 to 4, kept_ becomes {0,1,2,4}, page 4 becomes page 3 and page 3 keeps kDropped.
  newNumbers_.assign(pageCount_, kDropped);
  for (uint32_t p = 0; p < pageCount_; ++p) {
    if (roles_[p] == Role::Unused || roles_[p] == Role::Index) continue;
    newNumbers_[p] = static_cast<uint32_t>(kept_.size());
    kept_.push_back(p);
  }
}

uint32_t Plan::newNumber(uint32_t page, const char* what) const {
  // Out-of-range and dropped pages both throw, so a reference to a page that does not stay is
  // reported together with `what`.
  if (page >= pageCount_ || newNumbers_[page] == kDropped)
    throw CompactError(std::string(what) + " refers to " + pageText(page) + ", which holds nothing that stays");
  return newNumbers_[page];
}

uint32_t Plan::rank(uint32_t page) const {
  // kept_ is ascending, so lower_bound counts the kept pages below `page`. With kept {0,1,2,4},
  // rank(3) and rank(4) are both 3, and rank(9) is 4. For a kept page this equals its new number.
  return static_cast<uint32_t>(std::lower_bound(kept_.begin(), kept_.end(), page) - kept_.begin());
}

Part Plan::part(uint32_t page, uint16_t slot) const {
  auto it = parts_.find(page);
  // Pages that no live row's long value reached have no entry, and slots past the recorded vector
  // also count as None.
  if (it == parts_.end() || slot >= it->second.size()) return Part::None;
  return it->second[slot];
}

uint32_t Plan::objectId(uint32_t id) const {
  // The catalog's page 2 is registered too, so id 2 is renumbered like any table's. Definition
  // pages are always kept, so newNumbers_ is never kDropped here.
  return tableByPage_.count(id) ? newNumbers_[id] : id;
}

void Plan::claim(uint32_t page, Role role, size_t table, const std::string& what) {
  if (page >= pageCount_)
    throw CompactError(what + " lies on " + pageText(page) + ", beyond the end of the file (" +
                       std::to_string(pageCount_) + " pages)");
  Role& current = roles_[page];
  // The first claim fixes the page's role and records `what` for later conflict messages. Only
  // Data claims record an owning table.
  if (current == Role::Unused) {
    current = role;
    claimedBy_[page] = what;
    if (role == Role::Data) dataOwner_[page] = table;
    return;
  }
  // Pages that several structures may share: one page holds many usage
  // maps, and long values of many rows share pages.
  if (current == role && (role == Role::MapHolder || role == Role::LongValue)) return;
  throw CompactError(pageText(page) + " is used both as " + claimedBy_[page] + " and as " + what);
}

MapPlan Plan::readMap(RowPointer where, MapPlan::Lists lists, size_t table, size_t realIndex,
                      const std::string& what) {
  MapPlan map;
  map.where = where;
  map.lists = lists;
  map.table = table;
  map.realIndex = realIndex;
  // Each map row may back only one map. The key is its raw row pointer.
  if (!mapRows_.insert(where.raw()).second)
    throw CompactError(what + " is the row " + where.describe() + ", which another usage map uses too");
  // The global map row lies on page 1, already claimed as GlobalMap, and claiming it as MapHolder
  // would throw.
  if (lists != MapPlan::Lists::FreePages) claim(where.page, Role::MapHolder, table, "usage maps");
  PageRef image = source_.get(where.page);
  DataPage page(*image, where.page);
  if (where.row >= page.rowCount() || !page.slot(where.row).live())
    throw CompactError(what + " names " + where.describe() + ", which holds no live row");
  ByteSpan row = page.rowBytes(page.slot(where.row));
  map.rowSize = row.size();
  // A map row needs its type byte and the 4-byte start page.
  if (row.size() < 5) throw CompactError(what + " at " + where.describe() + " is cut short");
  // Bit b of byte i stands for page first + 8i + b. With start 100 and byte 1 equal to 0x05, pages
  // 108 and 110 are listed. Bits for pages past the file's end are ignored.
  auto addBits = [&](ByteSpan bitmap, uint64_t first) {
    for (size_t i = 0; i < bitmap.size(); ++i) {
      if (!bitmap[i]) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(bitmap[i] & (1u << bit))) continue;
        uint64_t p = first + i * 8 + bit;
        if (p < pageCount_) map.pages.push_back(static_cast<uint32_t>(p));
      }
    }
  };
  // Type 0 (inline): the type byte, a 4-byte start page, then the bitmap in the row itself.
  if (row[0] == 0) {
    map.inlineStart = u32At(row, 1, "usage map start page");
    addBits(row.subspan(5), map.inlineStart);
  } else if (row[0] == 1) {
    map.reference = true;
    // Type 1 (reference): the row holds 4-byte bitmap page numbers, and each bitmap page covers
    // (pageSize - 4) * 8 pages after its 4-byte header. With 4096-byte pages that is 32736, so
    // slot 1 starts at page 32736.
    const uint64_t perPage = uint64_t{source_.pageSize() - 4} * 8;
    for (size_t k = 0; 1 + 4 * k + 4 <= row.size(); ++k) {
      uint32_t mapPage = u32At(row, 1 + 4 * k, "usage map page");
      map.mapPages.push_back(mapPage);
      // A zero entry keeps its place in mapPages, so slot k still covers the k-th range.
      if (mapPage == 0) continue;
      claim(mapPage, Role::MapPage, table, "a bitmap page of " + what);
      PageRef bits = source_.get(mapPage);
      if ((*bits)[0] != kPageTypeUsageMap)
        throw CompactError(what + " names " + pageText(mapPage) + " as a bitmap page, but its type is " +
                           std::to_string((*bits)[0]));
      addBits(ByteSpan(*bits).subspan(4), k * perPage);
    }
  } else {
    throw CompactError(what + " at " + where.describe() + " has the unknown type " + std::to_string(row[0]));
  }
  return map;
}

void Plan::readFreePageMap() {
  // Claimed before readMap, which therefore skips the MapHolder claim for this row.
  claim(kGlobalMapPage, Role::GlobalMap, 0, "the global usage map");
  freePages_ = readMap(RowPointer{kGlobalMapPage, 0}, MapPlan::Lists::FreePages, 0, 0, "the global usage map");
  // Its other rows are maps nothing is known to use; carried over only when
  // they list no page, since their pages could not be renumbered.
  PageRef image = source_.get(kGlobalMapPage);
  DataPage page(*image, kGlobalMapPage);
  for (uint16_t slot = 1; slot < page.rowCount(); ++slot) {
    RowSlot s = page.slot(slot);
    if (!s.live()) continue;
    ByteSpan row = page.rowBytes(s);
    // A row lists pages when any byte after the first five is set. A row of any type other than 0
    // is refused as well.
    bool listsPages = row.size() > 5 && std::any_of(row.begin() + 5, row.end(), [](uint8_t b) { return b != 0; });
    if (listsPages || (row.size() >= 1 && row[0] != 0))
      throw CompactError("page 1 holds a second usage map (row " + std::to_string(slot) +
                         ") whose meaning this engine does not know, so its pages cannot be renumbered");
  }
}

void Plan::readCatalog() {
  // The catalog's own definition lies on page 2. It is named here because it has no catalog row of
  // its own to give it a name.
  TableDef catalog = readTableDef(source_, kCatalogPage);
  catalog.name = "MSysObjects";
  auto id = catalog.columnPosition("Id"), type = catalog.columnPosition("Type"),
       name = catalog.columnPosition("Name"), flags = catalog.columnPosition("Flags");
  if (!id || !type || !name || !flags)
    throw CompactError("the catalog (MSysObjects) lacks one of its columns Id, Type, Name and Flags");
  std::vector<uint32_t> catalogPages = readUsageMap(source_, catalog.ownedPages);
  TablePlan self;
  self.name = "MSysObjects";
  self.def = catalog;
  tables_.push_back(std::move(self));
  // Registering page 2 lets objectId renumber references to the catalog, and lets the row with id
  // 2 be passed over below.
  tableByPage_[kCatalogPage] = 0;
  DirectPages pages(source_);
  scanTable(source_, pages, catalog, catalogPages, [&](const RowView& row) {
    // Rows that are not tables, including those with no integer Type, add nothing to the plan.
    if (wholeOr(row.value(*type), 0) != kObjectTypeTable) return;
    uint32_t page = static_cast<uint32_t>(wholeOr(row.value(*id), 0));
    std::u16string text;
    row.textInto(*name, text);
    std::string tableName = toUtf8(text);
    // Ids 0 and 1 and ids past the end are refused. Id 2 is the catalog, already table 0.
    if (page >= pageCount_ || page <= kCatalogPage) {
      if (page == kCatalogPage) return;
      throw CompactError("the catalog names table \"" + tableName + "\" with the id " + std::to_string(page) +
                         ", which is no page of the file");
    }
    // A second row naming an already-known definition page is ignored, so the first name read
    // wins.
    if (tableByPage_.count(page)) return;
    TablePlan t;
    t.name = tableName;
    t.user = (static_cast<uint32_t>(wholeOr(row.value(*flags), 0)) & kSystemObjectFlags) == 0;
    t.def = readTableDef(source_, page);
    t.def.name = tableName;
    tableByPage_[page] = tables_.size();
    tables_.push_back(std::move(t));
  });
}

void Plan::planTable(size_t t) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const std::string who = "table \"" + table.name + "\"";
  for (uint32_t page : def.definitionPages) claim(page, Role::Definition, t, "the definition of " + who);

  if (def.ownedPages.isNone()) throw CompactError(who + " has no usage map");
  // The page list is copied because later push_backs may reallocate maps_ and invalidate
  // maps_.back().
  maps_.push_back(readMap(def.ownedPages, MapPlan::Lists::TableData, t, 0, "the usage map of " + who));
  std::vector<uint32_t> dataPages = maps_.back().pages;
  if (!def.freeSpacePages.isNone())
    maps_.push_back(readMap(def.freeSpacePages, MapPlan::Lists::TableFreeSpace, t, 0, "the free-space map of " + who));
  for (const RealIndex& index : def.realIndexes) {
    if (index.ownedPages.isNone()) continue;
    maps_.push_back(readMap(index.ownedPages, MapPlan::Lists::IndexPages, t, index.number,
                            "the usage map of index " + std::to_string(index.number) + " of " + who));
  }
  for (const LongValueMaps& lv : def.longValueMaps) {
    for (RowPointer where : {lv.ownedPages, lv.freeSpacePages}) {
      if (where.isNone()) continue;
      maps_.push_back(readMap(where, MapPlan::Lists::LongValues, t, 0,
                              "a long-value map of column " + std::to_string(lv.columnNumber) + " of " + who));
    }
  }

  // Object-id columns of this table.
  if (!table.user) {
    for (const ObjectIdColumn& c : kObjectIdColumns) {
      if (table.name != c.table) continue;
      auto position = def.columnPosition(c.column);
      if (position && def.columns[*position].type() == ColumnType::Long) table.objectIdColumns.push_back(*position);
    }
  }

  std::vector<std::unordered_set<uint64_t>> nullKeyRows(def.realIndexes.size());
  std::unordered_set<uint64_t> live;
  // Rows are planned before indexes because planIndex checks every entry against the live set and
  // the null-key rows gathered here.
  planRows(t, dataPages, nullKeyRows, live);
  table.indexes.resize(def.realIndexes.size());
  for (size_t r = 0; r < def.realIndexes.size(); ++r) planIndex(t, r, live, nullKeyRows[r]);
}

void Plan::planRows(size_t t, const std::vector<uint32_t>& dataPages,
                    std::vector<std::unordered_set<uint64_t>>& nullKeyRows, std::unordered_set<uint64_t>& live) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const std::string who = "table \"" + table.name + "\"";
  // The first pass checks each listed page and overflow pointer and builds movedTo. The second
  // reads every row once, at the slot holding its bytes.
  std::unordered_set<uint32_t> own(dataPages.begin(), dataPages.end());
  // Moved rows: the slot an overflow pointer leads to -> the pointer's slot,
  // which is the row's place for every index.
  std::unordered_map<uint64_t, uint64_t> movedTo;
  std::vector<uint32_t> withRows;
  for (uint32_t p : dataPages) {
    PageRef image = source_.get(p);
    DataPage page(*image, p);
    if (page.isLongValuePage() || page.owner() != def.page)
      throw CompactError(who + ": its usage map lists " + pageText(p) + ", which is not one of its data pages");
    // A page whose slots are all deleted is never claimed, stays Unused and is dropped.
    bool keep = false;
    for (uint16_t s = 0; s < page.rowCount(); ++s) {
      RowSlot slot = page.slot(s);
      if (deleted(slot.flags)) continue;
      keep = true;
      if (!slot.overflow()) continue;
      // An overflow slot is the row's identity, since index entries point there.
      live.insert(packed(p, s));
      RowPointer target = RowPointer::fromRaw(u32At(page.rowBytes(slot), 0, "overflow row pointer"));
      if (!own.count(target.page))
        throw CompactError(who + ": the row moved from " + slotText(p, s) + " lies on " + pageText(target.page) +
                           ", which is not one of its data pages");
      // Each target slot may be reached by one pointer only.
      if (!movedTo.emplace(packed(target.page, target.row), packed(p, s)).second)
        throw CompactError(who + ": two rows point at " + target.describe());
    }
    if (keep) withRows.push_back(p);
  }
  for (uint32_t p : withRows) claim(p, Role::Data, t, "a data page of " + who);

  for (uint32_t p : withRows) {
    PageRef image = source_.get(p);
    DataPage page(*image, p);
    for (uint16_t s = 0; s < page.rowCount(); ++s) {
      RowSlot slot = page.slot(s);
      // Overflow slots hold only a pointer. Their row is read at the target slot, further down
      // this loop.
      if (deleted(slot.flags) || slot.overflow()) continue;
      uint64_t identity = packed(p, s);
      if (!slot.live()) {
        auto pointer = movedTo.find(identity);
        if (pointer == movedTo.end())
          throw CompactError(who + ": " + slotText(p, s) +
                             " is marked as a moved row, but no row points at it; compacting would lose it");
        identity = pointer->second;
        // Erasing matched targets leaves in movedTo only pointers whose target is not a moved row,
        // such as a live slot; those are refused after the loop.
        movedTo.erase(pointer);
      } else {
        live.insert(identity);
      }
      RowView row(def, page.rowBytes(slot), RowLocation{p, s}, source_);
      for (size_t c = 0; c < def.columns.size(); ++c) {
        // Every long value of every kept row is resolved here, which marks the long-value parts
        // that stay.
        if (!def.columns[c].isLongValue() || row.isNull(c)) continue;
        reachLongValue(who + " " + slotText(p, s) + " column \"" + def.columns[c].name + "\"", row.rawBytes(c));
      }
      for (size_t r = 0; r < def.realIndexes.size(); ++r) {
        const RealIndex& index = def.realIndexes[r];
        // Only indexes that ignore nulls may leave out rows whose key columns are all null. Those
        // rows are recorded so planIndex does not demand entries for them.
        if (!index.ignoreNulls()) continue;
        bool allNull = true;
        for (const IndexColumn& ic : index.columns)
          for (size_t c = 0; c < def.columns.size(); ++c)
            if (def.columns[c].number == ic.columnNumber && !row.isNull(c)) allNull = false;
        if (allNull) nullKeyRows[r].insert(identity);
      }
    }
  }
  if (!movedTo.empty()) {
    uint64_t target = movedTo.begin()->first;
    throw CompactError(who + ": an overflow pointer leads to " +
                       slotText(static_cast<uint32_t>(target >> 16), uint16_t(target & 0xFFFF)) +
                       ", which is not a moved row");
  }
  // Counts each plain live slot once, and each moved row once under its pointer's slot.
  table.liveRows = live.size();
}

void Plan::reachLongValue(const std::string& where, ByteSpan field) {
  if (field.size() < kLongValueReferenceSize)
    throw CompactError(where + ": the long-value reference is " + std::to_string(field.size()) + " bytes, not 12");
  uint32_t header = u32At(field, 0, "long value length");
  // An inline value lies inside the row itself, so there is nothing on other pages to reach.
  if (header & kLongValueInline) return;
  bool whole = header & kLongValueSinglePage;
  RowPointer next = RowPointer::fromRaw(u32At(field, 4, "long value pointer"));
  // Tracks the parts already visited so that a chain looping back on itself throws instead of
  // running forever.
  std::set<uint32_t> visited;
  while (!next.isNone()) {
    if (!visited.insert(next.raw()).second) throw CompactError(where + ": its long value loops back to " + next.describe());
    if (next.page >= pageCount_)
      throw CompactError(where + ": its long value continues beyond the end of the file");
    PageRef image = source_.get(next.page);
    DataPage page(*image, next.page);
    if (!page.isLongValuePage())
      throw CompactError(where + ": its long value continues on " + pageText(next.page) +
                         ", which is no long-value page");
    if (next.row >= page.rowCount() || !page.slot(next.row).live())
      throw CompactError(where + ": its long value continues at " + next.describe() + ", which is no live row");
    // Many values may share a long-value page, so repeat claims of one are allowed.
    claim(next.page, Role::LongValue, 0, "long values");
    std::vector<Part>& parts = parts_[next.page];
    if (parts.size() < page.rowCount()) parts.resize(page.rowCount(), Part::None);
    // No part may belong to two values, nor appear twice in one chain.
    if (parts[next.row] != Part::None)
      throw CompactError(where + ": its long value shares " + next.describe() + " with another value");
    parts[next.row] = whole ? Part::Whole : Part::Chained;
    if (whole) break;
    ByteSpan bytes = page.rowBytes(page.slot(next.row));
    // A chained part starts with a 4-byte link to the next part, and the chain ends at a none
    // pointer.
    next = RowPointer::fromRaw(u32At(bytes, 0, "long value chain link"));
  }
}

void Plan::planIndex(size_t t, size_t r, const std::unordered_set<uint64_t>& live,
                     const std::unordered_set<uint64_t>& nullKeyRows) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const RealIndex& index = def.realIndexes[r];
  const std::string who = "index " + std::to_string(index.number) + " of table \"" + table.name + "\"";
  IndexPlan& plan = table.indexes[r];
  std::vector<uint32_t> pages;
  try {
    IndexTree tree(source_, def.page, index.rootPage, {});
    plan.entries = tree.entries(&pages);
  } catch (const FormatError& e) {
    // Format errors from the tree are reported with the index and table named.
    throw CompactError(who + " cannot be read: " + e.what());
  }
  // Index pages are claimed so that no other structure may use them. Their role then drops them
  // from kept_.
  for (uint32_t p : pages) claim(p, Role::Index, t, "a page of " + who);

  // One entry per row, in order, pointing at live rows only.
  std::unordered_set<uint64_t> seen;
  seen.reserve(plan.entries.size());
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const IndexEntry& e = plan.entries[i];
    // An entry needs at least one byte before its 4-byte row pointer.
    if (e.size() < 5) throw CompactError(who + " has an entry of " + std::to_string(e.size()) + " bytes");
    if (i > 0 && !(plan.entries[i - 1] < e)) throw CompactError(who + " has entries out of order");
    // Entries are sorted, so a repeated key must sit next to its twin and checking neighbours is
    // enough.
    if (i > 0 && index.unique() && sameKey(plan.entries[i - 1], e))
      throw CompactError(who + " is unique but holds one key twice");
    size_t n = e.size();
    // The last four bytes are a 3-byte big-endian page and a 1-byte slot: 00 01 2C 07 means page
    // 300, slot 7.
    uint32_t page = (uint32_t{e[n - 4]} << 16) | (uint32_t{e[n - 3]} << 8) | e[n - 2];
    uint64_t at = packed(page, e[n - 1]);
    if (!live.count(at))
      throw CompactError(who + " has an entry for " + slotText(page, e[n - 1]) + ", which holds no live row");
    if (!seen.insert(at).second) throw CompactError(who + " has two entries for " + slotText(page, e[n - 1]));
  }
  for (uint64_t row : live) {
    // Every live row needs an entry unless this index may leave it out for its null key.
    if (seen.count(row) || nullKeyRows.count(row)) continue;
    throw CompactError(who + " has no entry for the row in " +
                       slotText(static_cast<uint32_t>(row >> 16), uint16_t(row & 0xFFFF)) +
                       "; compacting would carry the index over incomplete");
  }

  // Where the keys hold object ids.
  if (table.objectIdColumns.empty()) return;
  std::vector<KeySegment> segments;
  bool fixed = true;
  // Columns are taken in key order. A segment can only be placed while every column before it has
  // a fixed width, so after the first variable-width column the later positions are unknown.
  for (const IndexColumn& ic : index.columns) {
    size_t position = def.columns.size();
    for (size_t c = 0; c < def.columns.size(); ++c)
      if (def.columns[c].number == ic.columnNumber) position = c;
    if (position == def.columns.size()) throw CompactError(who + " names a column the table does not have");
    bool objectId = std::find(table.objectIdColumns.begin(), table.objectIdColumns.end(), position) !=
                    table.objectIdColumns.end();
    size_t width = keyWidth(def.columns[position].type());
    // keyWidth returns 0 for variable width, as for text.
    if (!fixed || width == 0) {
      if (objectId)
        throw CompactError(who + " holds object ids after a column of variable width, where they cannot be "
                           "re-encoded");
      fixed = false;
      continue;
    }
    segments.push_back({width, ic.ascending, objectId});
  }
  while (!segments.empty() && !segments.back().objectId) segments.pop_back();
  plan.segments = std::move(segments);
}

}  // namespace jet::compaction
