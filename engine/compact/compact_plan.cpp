#include "engine/compact/compact_plan.h"

#include <algorithm>
#include <set>

#include "engine/data_page.h"
#include "engine/long_value.h"
#include "engine/page_source.h"
#include "engine/row.h"
#include "engine/table_scan.h"
#include "engine/text.h"
#include "engine/usage_map.h"

namespace jet::compaction {
namespace {

constexpr uint32_t kSystemObjectFlags = kObjectFlagSystem | kObjectFlagSystemOld;
constexpr uint16_t kDeletedFlags = kRowFlagNotLive | kRowFlagOverflow;

// Navigation-pane rows copy object ids from MSysObjects; Access rebuilds
// them, so a row naming an object that no longer exists is left out rather
// than letting a renumbered table take its id.
constexpr const char* kRebuiltByAccess[] = {"MSysNavPaneGroupToObjects", "MSysNavPaneObjectIDs"};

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
uint32_t pageOf(uint64_t packedSlot) { return RowLocation::unpacked(packedSlot).page; }
uint16_t slotOf(uint64_t packedSlot) { return RowLocation::unpacked(packedSlot).slot; }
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

int64_t wholeOr(const Value& v, int64_t fallback) {
  return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : fallback;
}

}  // namespace

void scanTable(Pager& pager, PageSource& pages, const TableDef& table,
               const std::vector<uint32_t>& dataPages, const std::function<void(const RowView&)>& visit) {
  for (uint32_t number : dataPages) {
    PageRef image = pages.get(number);
    DataPage page(*image, number);
    if (page.isLongValuePage() || page.owner() != table.page) continue;
    for (uint16_t slot = 0; slot < page.rowCount(); ++slot) {
      RowSlot s = page.slot(slot);
      if (!s.live()) continue;
      RowLocation location{number, slot};
      if (!s.overflow()) {
        visit(RowView(table, page.rowBytes(s), location, pager, pages));
        continue;
      }
      RowPointer target = RowPointer::fromRaw(u32At(page.rowBytes(s), 0, "overflow row pointer"));
      PinnedRow moved = readRowAt(pages, target, "overflow row pointer");
      visit(RowView(table, moved.bytes, location, pager, pages));
    }
  }
}

Plan::Plan(Pager& source, Mode mode)
    : source_(source), pageCount_(source.pageCount()), repair_(mode == Mode::Repair) {
  if (pageCount_ <= kCatalogPage) throw CompactError("the file is too short to hold a database");
  roles_.assign(pageCount_, Role::Unused);
  claimedBy_.assign(pageCount_, std::string());
  claim(kHeaderPage, Role::Header, 0, "the header");
  readFreePageMap();
  freeSet_.insert(freePages_.pages.begin(), freePages_.pages.end());
  if (repair_) findOwnedPages();
  readCatalog();
  for (size_t t = 0; t < tables_.size(); ++t) planStructures(t);
  for (size_t t = 0; t < tables_.size(); ++t) planTable(t);

  // The global map is written afresh for the new file
  // (engine/global_usage_map.h): its bitmap pages go.
  for (uint32_t p : freePages_.bitmapPages)
    if (p) roles_[p] = Role::Unused;
  newNumbers_.assign(pageCount_, kDropped);
  for (uint32_t p = 0; p < pageCount_; ++p) {
    if (roles_[p] == Role::Unused || roles_[p] == Role::Index) continue;
    newNumbers_[p] = static_cast<uint32_t>(kept_.size());
    kept_.push_back(p);
  }
  checkStaleIds();
  if (repair_) traceUnread();
}

const std::vector<size_t>* Plan::nulled(uint32_t page, uint16_t slot) const {
  auto it = nulled_.find(RowLocation::packed(page, slot));
  return it == nulled_.end() ? nullptr : &it->second;
}

void Plan::lose(size_t t, uint32_t page, std::optional<uint16_t> slot, const std::string& column,
                const std::string& reason) {
  UnreadRow row{tables_[t].name, page, slot, column, reason, {}};
  if (!repair_) throw CompactError(row.describe());
  unread_.push_back(std::move(row));
}

void Plan::drop(uint64_t identity, uint64_t stored) {
  dropped_.insert(identity);
  dropped_.insert(stored);
}

// Data pages by the table they name as owner, whatever the usage maps say:
// where a repair looks for the pages a map lost.
void Plan::findOwnedPages() {
  for (uint32_t p = kCatalogPage; p < pageCount_; ++p) {
    PageRef image = source_.get(p);
    if ((*image)[kPageTypeOffset] != kPageTypeData || isLongValuePage(*image)) continue;
    ownedBy_[u32At(*image, kDataPageOwnerOffset, "data page owner")].push_back(p);
  }
}

void Plan::checkStaleIds() const {
  for (uint32_t id : staleIds_) {
    for (const auto& [page, t] : tableByPage_) {
      if (newNumbers_[page] != id) continue;
      throw CompactError("a row of a system table names object " + std::to_string(id) +
                         ", which no longer exists, and table \"" + tables_[t].name +
                         "\" would take that id; the file was not changed");
    }
  }
}

void Plan::scanKept(size_t t, PageSource& pages,
                    const std::function<void(const RowView&, const std::vector<size_t>*)>& visit) const {
  const TableDef& def = tables_[t].def;
  for (uint32_t number : tables_[t].dataPages) {
    PageRef image = pages.get(number);
    DataPage page(*image, number);
    for (uint16_t s = 0; s < page.rowCount(); ++s) {
      RowSlot slot = page.slot(s);
      if ((!slot.live() && !relived(number, s)) || dropped(number, s)) continue;
      RowLocation location{number, s};
      if (!slot.overflow()) {
        visit(RowView(def, page.rowBytes(slot), location, source_, pages), nulled(number, s));
        continue;
      }
      RowPointer target = RowPointer::fromRaw(u32At(page.rowBytes(slot), 0, "overflow row pointer"));
      PinnedRow moved = readRowAt(pages, target, "overflow row pointer");
      visit(RowView(def, moved.bytes, location, source_, pages), nulled(target.page, target.row));
    }
  }
}

uint32_t Plan::newNumber(uint32_t page, const char* what) const {
  if (page >= pageCount_ || newNumbers_[page] == kDropped)
    throw CompactError(std::string(what) + " refers to " + pageText(page) + ", which holds nothing that stays");
  return newNumbers_[page];
}

uint32_t Plan::rank(uint32_t page) const {
  return static_cast<uint32_t>(std::lower_bound(kept_.begin(), kept_.end(), page) - kept_.begin());
}

Part Plan::part(uint32_t page, uint16_t slot) const {
  auto it = parts_.find(page);
  if (it == parts_.end() || slot >= it->second.size()) return Part::None;
  return it->second[slot];
}

uint32_t Plan::objectId(uint32_t id) const {
  return tableByPage_.count(id) ? newNumbers_[id] : id;
}

void Plan::claim(uint32_t page, Role role, size_t table, const std::string& what) {
  if (page >= pageCount_)
    throw CompactError(what + " lies on " + pageText(page) + ", beyond the end of the file (" +
                       std::to_string(pageCount_) + " pages)");
  Role& current = roles_[page];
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

// The tolerant decoding (engine/usage_map.h), judged as the check judges it:
// a row that does not read as a map, or a bitmap page the map cannot own
// (rewriting it would overwrite whatever the page holds), is damage that
// both modes refuse. Pages past the end are a map to rebuild: a repair
// leaves them out of the map it writes (a table's data map keeps them in
// `beyondEnd` for the lost-rows rule); a compaction, which runs on a file
// the check calls sound, refuses them rather than mend them in silence.
MapPlan Plan::readMap(RowPointer where, MapPlan::Lists lists, size_t table, size_t realIndex,
                      const std::string& what) {
  if (!mapRows_.insert(where.raw()).second)
    throw CompactError(what + " is the row " + where.describe() + ", which another usage map uses too");
  const bool global = lists == MapPlan::Lists::FreePages;
  if (!global) claim(where.page, Role::MapHolder, table, "usage maps");
  UsageMapReading reading =
      readUsageMapTolerantly(source_, where, global ? MapRange::PastEndFree : MapRange::WithinFile);
  for (const UsageMapFault& fault : reading.faults)
    if (fault.what != UsageMapFault::What::BeyondEnd || !repair_) throw CompactError(what + ": " + fault.text);
  MapPlan map;
  static_cast<UsageMap&>(map) = std::move(*reading.map);
  map.where = where;
  map.lists = lists;
  map.table = table;
  map.realIndex = realIndex;
  for (uint32_t bitmap : map.bitmapPages)
    if (bitmap) claim(bitmap, Role::MapPage, table, "a bitmap page of " + what);
  return map;
}

void Plan::readFreePageMap() {
  claim(kGlobalUsageMapPage, Role::GlobalMap, 0, "the global usage map");
  freePages_ = readMap(RowPointer{kGlobalUsageMapPage, 0}, MapPlan::Lists::FreePages, 0, 0, "the global usage map");
  // Its other rows are maps nothing is known to use; carried over only when
  // they list no page, since their pages could not be renumbered.
  PageRef image = source_.get(kGlobalUsageMapPage);
  DataPage page(*image, kGlobalUsageMapPage);
  for (uint16_t slot = 1; slot < page.rowCount(); ++slot) {
    RowSlot s = page.slot(slot);
    if (!s.live()) continue;
    if (!isEmptyInlineMap(page.rowBytes(s)))
      throw CompactError("page 1 holds a second usage map (row " + std::to_string(slot) +
                         ") whose meaning this engine does not know, so its pages cannot be renumbered");
  }
}

void Plan::readCatalog() {
  TableDef catalog = readTableDef(source_, kCatalogPage);
  catalog.name = "MSysObjects";
  auto id = catalog.columnPosition("Id"), type = catalog.columnPosition("Type"),
       name = catalog.columnPosition("Name"), flags = catalog.columnPosition("Flags");
  if (!id || !type || !name || !flags)
    throw CompactError("the catalog (MSysObjects) lacks one of its columns Id, Type, Name and Flags");
  std::vector<uint32_t> catalogPages = readUsageMap(source_, catalog.ownedPages);
  if (repair_) {
    // A table whose catalog row lies on a page the map lost is a table all
    // the same (the rows there are carried over by the same rule).
    for (uint32_t p : ownedBy_[kCatalogPage])
      if (!freeSet_.count(p)) catalogPages.push_back(p);
    std::sort(catalogPages.begin(), catalogPages.end());
    catalogPages.erase(std::unique(catalogPages.begin(), catalogPages.end()), catalogPages.end());
  }
  TablePlan self;
  self.name = "MSysObjects";
  self.def = catalog;
  tables_.push_back(std::move(self));
  tableByPage_[kCatalogPage] = 0;
  DirectPages pages(source_);
  scanTable(source_, pages, catalog, catalogPages, [&](const RowView& row) {
    objectIds_.insert(wholeOr(row.value(*id), -1));
    if (wholeOr(row.value(*type), 0) != kObjectTypeTable) return;
    uint32_t page = static_cast<uint32_t>(wholeOr(row.value(*id), 0));
    std::u16string text;
    row.textInto(*name, text);
    std::string tableName = toUtf8(text);
    if (page >= pageCount_ || page <= kCatalogPage) {
      if (page == kCatalogPage) return;
      throw CompactError("the catalog names table \"" + tableName + "\" with the id " + std::to_string(page) +
                         ", which is no page of the file");
    }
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

void Plan::planStructures(size_t t) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const std::string who = "table \"" + table.name + "\"";
  for (uint32_t page : def.definitionPages) claim(page, Role::Definition, t, "the definition of " + who);

  if (def.ownedPages.isNone()) throw CompactError(who + " has no usage map");
  table.dataMap = maps_.size();
  maps_.push_back(readMap(def.ownedPages, MapPlan::Lists::TableData, t, 0, "the usage map of " + who));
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
}

// The data pages whose rows a table carries over. A compaction takes its
// usage map as it is (planRows refuses a page that is not the table's). A
// repair takes the pages of the map that are data pages naming the table as
// owner, and the pages that name it but the map lost, unless the global
// map marks them free: those may be pages Jet released with old rows still
// in them, so their rows are reported, not brought back.
std::vector<uint32_t> Plan::candidatePages(size_t t) {
  const TableDef& def = tables_[t].def;
  const std::vector<uint32_t>& listed = maps_[tables_[t].dataMap].pages;
  if (!repair_) return listed;
  std::vector<uint32_t> pages;
  std::unordered_set<uint32_t> inMap(listed.begin(), listed.end());
  for (uint32_t p : listed) {
    if (roles_[p] != Role::Unused) continue;
    PageRef image = source_.get(p);
    if ((*image)[kPageTypeOffset] == kPageTypeData && !isLongValuePage(*image) &&
        u32At(*image, kDataPageOwnerOffset, "data page owner") == def.page)
      pages.push_back(p);
  }
  for (uint32_t p : ownedBy_[def.page]) {
    if (inMap.count(p) || roles_[p] != Role::Unused) continue;
    if (!freeSet_.count(p)) {
      pages.push_back(p);
      continue;
    }
    try {
      PageRef image = source_.get(p);
      DataPage page(*image, p);
      for (uint16_t s = 0; s < page.rowCount(); ++s)
        if (!deleted(page.slot(s).flags))
          lose(t, p, s, "", "its page is missing from the table's usage map and marked free, as a page Jet "
                            "released keeps its old rows; it may be a deleted row");
    } catch (const FormatError&) {
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

void Plan::planTable(size_t t) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  std::vector<std::unordered_set<uint64_t>> nullKeyRows(def.realIndexes.size());
  std::vector<std::vector<IndexEntry>> rebuilt(def.realIndexes.size());
  std::unordered_set<uint64_t> live;
  planRows(t, candidatePages(t), nullKeyRows, live, rebuilt);
  if (repair_) {
    // Listed pages that no longer read as the table's data pages: their rows
    // are lost when the indexes or the row count say rows were there (the
    // rule of engine/table_scan.h); otherwise only the map was wrong.
    const MapPlan& map = maps_[table.dataMap];
    std::vector<uint32_t> listed = map.pages;
    listed.insert(listed.end(), map.beyondEnd.begin(), map.beyondEnd.end());
    DirectPages pages(source_);
    const uint64_t liveRows = live.size();
    for (const LostPage& lost : lostDataPages(
             pages, pageCount_, def, listed,
             [&] {
               std::unordered_map<uint32_t, uint64_t> byPage;
               for (uint64_t row : indexedRows(t)) ++byPage[pageOf(row)];
               return byPage;
             },
             [&] { return liveRows; }))
      lose(t, lost.page, std::nullopt, "",
           "the usage map lists it, but " + lost.why + "; " +
               (lost.indexEntries ? std::to_string(lost.indexEntries) + " index entries name rows on it"
                                  : "the table counts " + std::to_string(def.rowCount) + " rows, " +
                                        std::to_string(liveRows) + " read"));
  }
  table.indexes.resize(def.realIndexes.size());
  for (size_t r = 0; r < def.realIndexes.size(); ++r)
    planIndex(t, r, live, nullKeyRows[r], repair_ && indexSupported(def, def.realIndexes[r]) ? &rebuilt[r] : nullptr);
}

// Rows the readable indexes of table `t` name (repair only): evidence that a
// slot flagged as a moved row with no pointer to it was a live row.
const std::unordered_set<uint64_t>& Plan::indexedRows(size_t t) {
  auto [it, fresh] = indexedRows_.try_emplace(t);
  if (!fresh) return it->second;
  const TableDef& def = tables_[t].def;
  for (const RealIndex& index : def.realIndexes) {
    try {
      for (const IndexEntry& e : IndexTree(source_, def.page, index.rootPage, {}).entries()) {
        if (e.size() < 1 + kIndexEntryRowSize) continue;
        it->second.insert(entryRow(e).packed());
      }
    } catch (const FormatError&) {
    }
  }
  return it->second;
}

void Plan::planRows(size_t t, const std::vector<uint32_t>& dataPages,
                    std::vector<std::unordered_set<uint64_t>>& nullKeyRows, std::unordered_set<uint64_t>& live,
                    std::vector<std::vector<IndexEntry>>& rebuilt) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const std::string who = "table \"" + table.name + "\"";
  std::unordered_set<uint32_t> own(dataPages.begin(), dataPages.end());
  // Moved rows: the slot an overflow pointer leads to -> the pointer's slot,
  // which is the row's place for every index.
  std::unordered_map<uint64_t, uint64_t> movedTo;
  std::unordered_set<uint64_t> ambiguous;  // targets two pointers claim
  // Slots a deleted row's first four bytes name: where another writer's
  // deleted moved row leaves its target (compact.h).
  std::unordered_set<uint64_t> deletedPointerTargets;
  std::vector<uint32_t> withRows;
  for (uint32_t p : dataPages) {
    PageRef image = source_.get(p);
    std::optional<DataPage> page;
    try {
      page.emplace(*image, p);
    } catch (const FormatError& e) {
      lose(t, p, std::nullopt, "", std::string("the page cannot be read: ") + e.what());
      continue;
    }
    if (page->isLongValuePage() || page->owner() != def.page)
      throw CompactError(who + ": its usage map lists " + pageText(p) + ", which is not one of its data pages");
    bool keep = false;
    for (uint16_t s = 0; s < page->rowCount(); ++s) {
      RowSlot slot = page->slot(s);
      if (deleted(slot.flags)) {
        ByteSpan bytes = page->rowBytes(slot);
        if (bytes.size() >= kRowPointerSize) {
          RowPointer target = RowPointer::fromRaw(u32At(bytes, 0, "deleted row"));
          deletedPointerTargets.insert(RowLocation::packed(target.page, target.row));
        }
        continue;
      }
      keep = true;
      if (!slot.overflow()) continue;
      try {
        RowPointer target = RowPointer::fromRaw(u32At(page->rowBytes(slot), 0, "overflow row pointer"));
        if (!own.count(target.page))
          throw CompactError("the row moved from here lies on " + pageText(target.page) +
                             ", which is not one of its data pages");
        uint64_t at = RowLocation::packed(target.page, target.row);
        if (ambiguous.count(at) || !movedTo.emplace(at, RowLocation::packed(p, s)).second) {
          if (!repair_) throw CompactError("two rows point at " + target.describe());
          // Neither can be told right: both pointers and their target go.
          if (movedTo.count(at)) {
            uint64_t first = movedTo[at];
            lose(t, pageOf(first), slotOf(first), "", "another row's overflow pointer leads to its moved row too");
            drop(first, first);
            movedTo.erase(at);
          }
          ambiguous.insert(at);
          throw CompactError("another row's overflow pointer leads to its moved row too");
        }
      } catch (const Error& e) {
        lose(t, p, s, "", e.what());
        drop(RowLocation::packed(p, s), RowLocation::packed(p, s));
      }
    }
    if (keep) withRows.push_back(p);
  }
  for (uint32_t p : withRows) claim(p, Role::Data, t, "a data page of " + who);

  for (uint32_t p : withRows) {
    PageRef image = source_.get(p);
    DataPage page(*image, p);
    for (uint16_t s = 0; s < page.rowCount(); ++s) {
      RowSlot slot = page.slot(s);
      if (deleted(slot.flags) || slot.overflow()) continue;
      uint64_t stored = RowLocation::packed(p, s), identity = stored;
      if (!slot.live()) {
        auto pointer = movedTo.find(stored);
        if (pointer != movedTo.end()) {
          identity = pointer->second;
          movedTo.erase(pointer);
        } else if (deletedPointerTargets.count(stored)) {
          // The target of a moved row whose pointer row was deleted: the
          // row is deleted, and stays so.
          drop(stored, stored);
          continue;
        } else if (!repair_ || !indexedRows(t).count(stored)) {
          lose(t, p, s, "",
               "it is marked as a moved row, but no row points at it: it may be a deleted row that lost a flag");
          drop(stored, stored);
          continue;
        }
        // An index entry names this very slot, which only a live row's
        // entry does (a moved row's entries name its pointer, a deleted
        // row's are gone): a live row that gained the flag. It is written
        // live again.
        else {
          relive_.insert(stored);
        }
      }
      try {
        RowView row(def, page.rowBytes(slot), RowLocation{p, s}, source_);
        recoverRow(t, row, identity, stored, nullKeyRows, live, rebuilt);
      } catch (const FormatError& e) {
        lose(t, pageOf(identity), slotOf(identity), "", e.what());
        drop(identity, stored);
      }
    }
  }
  for (const auto& [target, pointer] : movedTo) {
    lose(t, pageOf(pointer), slotOf(pointer), "",
         "its overflow pointer leads to " + slotText(pageOf(target), slotOf(target)) + ", which is not a moved row");
    drop(pointer, pointer);
  }
  // A page whose every row was left out is not kept either, so that a
  // second compaction finds nothing more to take away.
  for (uint32_t p : withRows) {
    PageRef image = source_.get(p);
    DataPage page(*image, p);
    bool keeps = false;
    for (uint16_t s = 0; s < page.rowCount() && !keeps; ++s)
      keeps = !deleted(page.slot(s).flags) && !dropped(p, s);
    if (keeps) {
      table.dataPages.push_back(p);
    } else {
      roles_[p] = Role::Unused;
      dataOwner_.erase(p);
    }
  }
  std::sort(table.dataPages.begin(), table.dataPages.end());
  table.liveRows = live.size();
}

// One row that reads: its long values followed, its keys made (a repair
// builds the indexes it can from them), its auto-number seen.
void Plan::recoverRow(size_t t, const RowView& row, uint64_t identity, uint64_t stored,
                      std::vector<std::unordered_set<uint64_t>>& nullKeyRows, std::unordered_set<uint64_t>& live,
                      std::vector<std::vector<IndexEntry>>& rebuilt) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const RowLocation place{pageOf(identity), slotOf(identity)};

  // Object ids: navigation-pane rows naming no object are left out; other
  // ids naming no object are remembered, so that no table takes them.
  for (size_t c : table.objectIdColumns) {
    Value v = row.value(c);
    if (!std::holds_alternative<int64_t>(v) || objectIds_.count(std::get<int64_t>(v))) continue;
    if (table.name == "MSysObjects") continue;
    bool rebuiltByAccess = std::any_of(std::begin(kRebuiltByAccess), std::end(kRebuiltByAccess),
                                       [&](const char* name) { return table.name == name; });
    if (rebuiltByAccess) {
      ++staleRows_;
      drop(identity, stored);
      return;
    }
    staleIds_.insert(static_cast<uint32_t>(std::get<int64_t>(v)));
  }

  // Every column's framing, and the keys: a column that does not decode
  // makes the row unreadable.
  for (size_t c = 0; c < def.columns.size(); ++c) (void)row.rawBytes(c);
  std::vector<Value> values(def.columns.size());
  std::vector<IndexEntry> entries(def.realIndexes.size());
  std::vector<bool> allNull(def.realIndexes.size(), true);
  for (size_t r = 0; r < def.realIndexes.size(); ++r) {
    const RealIndex& index = def.realIndexes[r];
    for (const IndexColumn& ic : index.columns)
      for (size_t c = 0; c < def.columns.size(); ++c)
        if (def.columns[c].number == ic.columnNumber && !row.isNull(c)) allNull[r] = false;
    if (!repair_ || !indexSupported(def, index) || (allNull[r] && index.ignoreNulls())) continue;
    for (const IndexColumn& ic : index.columns)
      for (size_t c = 0; c < def.columns.size(); ++c)
        if (def.columns[c].number == ic.columnNumber) values[c] = row.value(c);
    entries[r] = makeIndexEntry(encodeIndexKey(def, index, values), place);
  }
  for (size_t c = 0; c < def.columns.size(); ++c) {
    if (!def.columns[c].autoLong()) continue;
    Value v = row.value(c);
    if (std::holds_alternative<int64_t>(v) && std::get<int64_t>(v) > 0)
      table.highestAutoNumber = std::max<uint32_t>(table.highestAutoNumber, uint32_t(std::get<int64_t>(v)));
  }

  for (size_t c = 0; c < def.columns.size(); ++c) {
    if (!def.columns[c].isLongValue() || row.isNull(c)) continue;
    const std::string where = "table \"" + table.name + "\" " + slotText(place.page, place.slot) + " column \"" +
                              def.columns[c].name + "\"";
    try {
      claimLongValue(where, longValueParts(row.rawBytes(c)));
    } catch (const Error& e) {
      if (!repair_) throw CompactError(where + ": " + e.what());
      lose(t, place.page, place.slot, def.columns[c].name, std::string("its long value cannot be read: ") + e.what());
      nulled_[stored].push_back(c);
    }
  }
  for (size_t r = 0; r < def.realIndexes.size(); ++r) {
    if (allNull[r] && def.realIndexes[r].ignoreNulls()) {
      nullKeyRows[r].insert(identity);
      continue;
    }
    if (!entries[r].empty()) rebuilt[r].push_back(std::move(entries[r]));
  }
  live.insert(identity);
}

namespace {

// Why the long value cannot be carried over, in the words of a refusal.
std::string chainRefusal(const ChainFinding& f) {
  switch (f.fault) {
    case ChainFault::ShortReference:
      return "the long-value reference is " + std::to_string(f.held) + " bytes, not 12";
    case ChainFault::InlineLength:
      return "it is stored inline with " + std::to_string(f.held) + " bytes, not the " + std::to_string(f.stated) +
             " it states";
    case ChainFault::BeyondFile: return "it continues beyond the end of the file";
    case ChainFault::NotLongValuePage:
      return "it continues on " + pageText(f.at.page) + ", which is no long-value page";
    case ChainFault::NotLiveRow: return "it continues at " + f.at.describe() + ", which is no live row";
    case ChainFault::ShortLink: return f.at.describe() + " is too short for its link";
    case ChainFault::Loop: return "it loops back to " + f.at.describe();
    case ChainFault::LengthMismatch:
      return "its parts hold " + std::to_string(f.held) + " bytes, not the " + std::to_string(f.stated) + " it states";
  }
  return f.describe();
}

}  // namespace

std::vector<std::pair<RowPointer, Part>> Plan::longValueParts(ByteSpan field) {
  std::vector<std::pair<RowPointer, Part>> parts;
  DirectPages pages(source_);
  ChainWalk chain = followLongValue(pages, field, [&](const LongValuePart& p) {
    if (p.at.isNone()) return true;  // inline: nothing to carry over
    if (part(p.at.page, p.at.row) != Part::None)
      throw CompactError("it shares " + p.at.describe() + " with another value");
    parts.emplace_back(p.at, p.whole ? Part::Whole : Part::Chained);
    return true;
  });
  if (!chain.findings.empty()) throw CompactError(chainRefusal(chain.findings.front()));
  return parts;
}

void Plan::claimLongValue(const std::string& where, const std::vector<std::pair<RowPointer, Part>>& parts) {
  for (const auto& [at, kind] : parts) {
    claim(at.page, Role::LongValue, 0, "long values");
    std::vector<Part>& slots = parts_[at.page];
    PageRef image = source_.get(at.page);
    DataPage page(*image, at.page);
    if (slots.size() < page.rowCount()) slots.resize(page.rowCount(), Part::None);
    if (slots[at.row] != Part::None)
      throw CompactError(where + ": its long value shares " + at.describe() + " with another value");
    slots[at.row] = kind;
  }
}

void Plan::planIndex(size_t t, size_t r, const std::unordered_set<uint64_t>& live,
                     const std::unordered_set<uint64_t>& nullKeyRows, std::vector<IndexEntry>* rebuilt) {
  TablePlan& table = tables_[t];
  const TableDef& def = table.def;
  const RealIndex& index = def.realIndexes[r];
  const std::string who = "index " + std::to_string(index.number) + " of table \"" + table.name + "\"";
  IndexPlan& plan = table.indexes[r];
  auto rowAt = [](const IndexEntry& e) { return entryRow(e).packed(); };
  if (rebuilt) {
    // A repair never copies an index it can build from the rows.
    plan.entries = std::move(*rebuilt);
  } else {
    std::vector<uint32_t> pages;
    try {
      IndexTree tree(source_, def.page, index.rootPage, {});
      plan.entries = tree.entries(&pages);
    } catch (const FormatError& e) {
      throw CompactError(who + " cannot be read" + (repair_ ? " and its keys cannot be made from the rows" : "") +
                         ": " + e.what());
    }
    if (!repair_)
      for (uint32_t p : pages) claim(p, Role::Index, t, "a page of " + who);
    // Entries of rows left out (stale rows; in a repair, rows that do not
    // read, and entries that point at no row or repeat one) go.
    std::unordered_set<uint64_t> kept;
    std::erase_if(plan.entries, [&](const IndexEntry& e) {
      if (e.size() < 1 + kIndexEntryRowSize) return repair_;
      uint64_t at = rowAt(e);
      if (dropped_.count(at)) return true;
      return repair_ && (!live.count(at) || !kept.insert(at).second);
    });
    if (repair_) std::sort(plan.entries.begin(), plan.entries.end());
  }

  // One entry per row, in order, pointing at live rows only.
  std::unordered_set<uint64_t> seen;
  seen.reserve(plan.entries.size());
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const IndexEntry& e = plan.entries[i];
    if (e.size() < 1 + kIndexEntryRowSize) throw CompactError(who + " has an entry of " + std::to_string(e.size()) + " bytes");
    if (!rebuilt && i > 0 && !(plan.entries[i - 1] < e)) throw CompactError(who + " has entries out of order");
    if (!rebuilt && i > 0 && index.unique() && sameKey(plan.entries[i - 1], e))
      throw CompactError(who + " is unique but holds one key twice");
    uint64_t at = rowAt(e);
    if (!live.count(at))
      throw CompactError(who + " has an entry for " + slotText(pageOf(at), slotOf(at)) + ", which holds no live row");
    if (!seen.insert(at).second) throw CompactError(who + " has two entries for " + slotText(pageOf(at), slotOf(at)));
  }
  for (uint64_t row : live) {
    if (seen.count(row) || nullKeyRows.count(row)) continue;
    throw CompactError(who + " has no entry for the row in " + slotText(pageOf(row), slotOf(row)) +
                       (repair_ ? ", and its keys cannot be made from the rows; the file was not changed"
                                : "; compacting would carry the index over incomplete"));
  }

  // Where the keys hold object ids.
  if (table.objectIdColumns.empty()) return;
  std::vector<KeySegment> segments;
  bool fixed = true;
  for (const IndexColumn& ic : index.columns) {
    size_t position = def.columns.size();
    for (size_t c = 0; c < def.columns.size(); ++c)
      if (def.columns[c].number == ic.columnNumber) position = c;
    if (position == def.columns.size()) throw CompactError(who + " names a column the table does not have");
    bool objectId = std::find(table.objectIdColumns.begin(), table.objectIdColumns.end(), position) !=
                    table.objectIdColumns.end();
    size_t width = keyWidth(def.columns[position].type());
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

// A row the repair could not read is named by what the file still says of
// it: whatever of its bytes still decodes, and the key the table's primary
// key holds for its slot (for a page that does not read, for every slot of
// the page). The key is written with the row but elsewhere, so damage to
// the row seldom reaches it; where the two disagree, the bytes at the slot
// are not that row's, and the key alone names it.
void Plan::traceUnread() {
  std::map<size_t, std::map<uint64_t, std::vector<std::pair<size_t, Value>>>> keys;
  for (UnreadRow& lost : unread_) {
    auto table = std::find_if(tables_.begin(), tables_.end(), [&](const TablePlan& p) { return p.name == lost.table; });
    if (table == tables_.end()) continue;
    const size_t t = size_t(table - tables_.begin());
    const TableDef& def = table->def;
    auto [known, fresh] = keys.try_emplace(t);
    if (fresh) known->second = primaryKeyRows(t);
    const auto& byRow = known->second;
    auto named = [&](uint16_t slot, std::vector<std::pair<size_t, Value>> values) {
      KnownRow row{slot, {}};
      for (auto& [column, value] : values) row.values.emplace_back(def.columns[column].name, std::move(value));
      lost.known.push_back(std::move(row));
    };
    if (!lost.slot) {
      for (auto it = byRow.lower_bound(RowLocation::packed(lost.page, 0)); it != byRow.end() && pageOf(it->first) == lost.page; ++it)
        named(slotOf(it->first), it->second);
      continue;
    }
    std::vector<std::pair<size_t, Value>> values = readableRow(t, lost.page, *lost.slot);
    auto key = byRow.find(RowLocation::packed(lost.page, *lost.slot));
    if (key != byRow.end()) {
      bool agrees = std::all_of(key->second.begin(), key->second.end(), [&](const auto& k) {
        return std::none_of(values.begin(), values.end(),
                            [&](const auto& v) { return v.first == k.first && v.second != k.second; });
      });
      if (!agrees) values.clear();
      for (const auto& k : key->second)
        if (std::none_of(values.begin(), values.end(), [&](const auto& v) { return v.first == k.first; }))
          values.push_back(k);
      std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    named(*lost.slot, std::move(values));
  }
}

// Whatever of the row stored at page/slot still reads, an overflow pointer
// followed; nothing for a slot that does not lead to row bytes.
std::vector<std::pair<size_t, Value>> Plan::readableRow(size_t t, uint32_t page, uint16_t slot) const {
  const TableDef& def = tables_[t].def;
  try {
    DirectPages pages(source_);
    PageRef image = pages.get(page);
    DataPage data(*image, page);
    if (slot >= data.rowCount()) return {};
    RowSlot s = data.slot(slot);
    ByteSpan bytes = data.rowBytes(s);
    if (!s.live() || !s.overflow()) return RowView::readableValues(def, bytes, RowLocation{page, slot}, source_);
    PinnedRow moved = readRowAt(pages, RowPointer::fromRaw(u32At(bytes, 0, "overflow row pointer")), "overflow row pointer");
    return RowView::readableValues(def, moved.bytes, RowLocation{page, slot}, source_);
  } catch (const Error&) {
    return {};
  }
}

// The rows table `t`'s primary key has entries for, each with the values its
// key holds (by column position). Empty when the table has no primary key,
// when its keys are of a type this engine does not decode (text), or when
// its tree does not read; an entry whose key does not decode is passed over.
std::map<uint64_t, std::vector<std::pair<size_t, Value>>> Plan::primaryKeyRows(size_t t) const {
  const TableDef& def = tables_[t].def;
  std::map<uint64_t, std::vector<std::pair<size_t, Value>>> rows;
  auto primary = std::find_if(def.indexes.begin(), def.indexes.end(), [](const Index& i) { return i.primaryKey(); });
  if (primary == def.indexes.end()) return rows;
  auto real = std::find_if(def.realIndexes.begin(), def.realIndexes.end(),
                           [&](const RealIndex& r) { return r.number == primary->realIndex; });
  if (real == def.realIndexes.end()) return rows;
  std::vector<size_t> positions;
  for (const IndexColumn& ic : real->columns)
    for (size_t c = 0; c < def.columns.size(); ++c)
      if (def.columns[c].number == ic.columnNumber) positions.push_back(c);
  if (positions.empty() || positions.size() != real->columns.size() || !indexSupported(def, *real)) return rows;
  std::vector<IndexEntry> entries;
  try {
    entries = IndexTree(source_, def.page, real->rootPage, {}).entries();
  } catch (const FormatError&) {
    return rows;
  }
  for (const IndexEntry& entry : entries) {
    try {
      RowLocation at = entryRow(entry);
      std::vector<Value> key = decodeIndexKey(def, *real, entryKey(entry));
      std::vector<std::pair<size_t, Value>> values;
      for (size_t k = 0; k < key.size(); ++k) values.emplace_back(positions[k], std::move(key[k]));
      rows[at.packed()] = std::move(values);
    } catch (const FormatError&) {
    }
  }
  return rows;
}

}  // namespace jet::compaction
