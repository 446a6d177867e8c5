#include "engine/check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/header.h"
#include "engine/index_tree.h"
#include "engine/jet_format.h"
#include "engine/long_value.h"
#include "engine/row.h"
#include "engine/row_pointer.h"
#include "engine/table_scan.h"
#include "engine/tabledef.h"
#include "engine/usage_map.h"

namespace jet {
namespace {

std::string pageText(uint32_t page) { return "page " + std::to_string(page); }

std::string typeText(uint8_t type) {
  switch (type) {
    case kPageTypeHeader: return "header/empty (type 0)";
    case kPageTypeData: return "data (type 1)";
    case kPageTypeTableDef: return "table definition (type 2)";
    case kPageTypeIndexNode: return "index node (type 3)";
    case kPageTypeIndexLeaf: return "index leaf (type 4)";
    case kPageTypeUsageMap: return "usage map (type 5)";
    default: return "unknown (type " + std::to_string(type) + ")";
  }
}

uint32_t ownerOf(const PageImage& page) { return u32At(page, kDataPageOwnerOffset, "owner"); }

struct Slot {
  uint16_t start = 0, end = 0, flags = 0;
  bool framed = false;  // bounds lie within the page, after the row table
};

// The slots of a data page as the offset table states them (bounds unchecked).
std::vector<Slot> readSlots(const PageImage& page) {
  uint16_t count = u16At(page, kDataPageRowCountOffset, "row count");
  std::vector<Slot> slots;
  size_t tableEnd = kDataPageRowTableOffset + kRowOffsetSize * size_t{count};
  if (tableEnd > page.size()) return slots;
  uint16_t previousStart = static_cast<uint16_t>(page.size());
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t raw = u16At(page, kDataPageRowTableOffset + kRowOffsetSize * i, "row offset");
    Slot s;
    s.flags = raw & kRowFlagsMask;
    s.start = raw & kRowOffsetMask;
    s.end = previousStart;
    s.framed = s.start >= tableEnd && s.start <= s.end && s.end <= page.size();
    slots.push_back(s);
    previousStart = s.start;
  }
  return slots;
}

// The ascending key bytes of one column value, from the bytes its row stores
// (little-endian): reversed to big-endian; then whole numbers get their sign
// bit flipped (bytes, which are unsigned, stay as they are); floating-point
// numbers and dates get their sign bit flipped when positive and every bit
// inverted when negative. Nullopt when the stored width does not suit the
// type. Only types of indexKeyTypeSupported() come here.
std::optional<std::vector<uint8_t>> encodeKey(uint8_t type, ByteSpan raw) {
  std::vector<uint8_t> out(raw.rbegin(), raw.rend());  // little- to big-endian
  switch (static_cast<ColumnType>(type)) {
    case ColumnType::Byte:
      if (raw.size() != 1) return std::nullopt;
      return out;
    case ColumnType::Integer:
    case ColumnType::Long:
      if (out.empty()) return std::nullopt;
      out[0] ^= 0x80;
      return out;
    case ColumnType::Float:
    case ColumnType::Double:
    case ColumnType::DateTime:
      if (out.size() != (static_cast<ColumnType>(type) == ColumnType::Float ? 4u : 8u)) return std::nullopt;
      if (out[0] & 0x80) {
        for (auto& b : out) b = static_cast<uint8_t>(~b);
      } else {
        out[0] ^= 0x80;
      }
      return out;
    default:
      throw std::logic_error("the check has no key encoder for column type " + typeName(type));
  }
}

bool keyCheckable(uint8_t type) { return indexKeyTypeSupported(static_cast<ColumnType>(type)); }

class Checker {
 public:
  explicit Checker(Pager& pager) : pager_(pager), pageCount_(pager.pageCount()) {}

  std::vector<CheckFault> run() {
    if (pageCount_ == 0) {
      found(Finding::Header, "the file holds no complete page");
      return faults_;
    }
    checkHeader();
    readGlobalMap();
    claim(kHeaderPage, "the header");
    claim(kGlobalUsageMapPage, "the global usage map");
    indexOwners();
    for (const auto& [defPage, name] : readCatalog()) {
      if (auto def = readDefinition(defPage, name)) checkTable(*def, nullptr);
    }
    checkFreePages();
    return faults_;
  }

 private:
  struct LiveRow {
    RowLocation location;            // the slot an index entry points at
    std::vector<std::optional<std::vector<uint8_t>>> keyParts;  // per checkable column
  };

  // One finding; its kind follows from what it is about (kindOf()).
  void found(Finding finding, const std::string& message) { faults_.push_back({finding, message}); }

  PageRef page(uint32_t number) {
    if (number >= pageCount_) return nullptr;
    return pager_.get(number);
  }

  // Records that `what` uses `number`; a page used twice is a fault.
  void claim(uint32_t number, const std::string& what) {
    auto [it, fresh] = claims_.emplace(number, what);
    if (!fresh && it->second != what)
      found(Finding::PageShared, pageText(number) + " is used both as " + it->second + " and as " + what);
  }

  void checkHeader() {
    PageRef header = page(kHeaderPage);
    if ((*header)[kPageTypeOffset] != kPageTypeHeader)
      found(Finding::Header, "page 0: not a header page (type " + std::to_string((*header)[kPageTypeOffset]) + ")");
    if ((*header)[kHeaderVersionOffset] != kJet4Version)
      found(Finding::Header,
            "page 0: version byte is " + std::to_string((*header)[kHeaderVersionOffset]) + ", not Jet 4");
  }

  // Decodes the usage map held in the row `where` by the tolerant policy
  // (engine/usage_map.h) and records its faults, naming `owner`; claims the
  // bitmap pages it owns. A row that does not read as a map, and a bitmap
  // page it cannot own, are damage: the compaction refuses what it would
  // have to overwrite. Pages past the end are a map to rebuild, except in a
  // table's data map (`dataMap`), whose cut-off pages the lost-rows rule
  // weighs (checkTable).
  std::optional<UsageMap> readMap(RowPointer where, const std::string& owner, MapRange range,
                                  bool dataMap = false) {
    if (!mapRows_.insert(where.raw()).second) {
      found(Finding::MapUnreadable, owner + ": usage map row " + where.describe() + " is another usage map's too");
      return std::nullopt;
    }
    UsageMapReading reading = readUsageMapTolerantly(pager_, where, range);
    for (const UsageMapFault& fault : reading.faults) {
      if (fault.what != UsageMapFault::What::BeyondEnd)
        found(Finding::MapUnreadable, owner + ": " + fault.text);
      else if (!dataMap)
        found(Finding::TableMap, owner + ": " + fault.text);
    }
    if (reading.map)
      for (uint32_t bitmap : reading.map->bitmapPages)
        if (bitmap) claim(bitmap, "a usage map page of " + owner);
    return std::move(reading.map);
  }

  // The global usage map (row 0 of page 1) lists the pages that are free.
  // It may name pages beyond the end: the file grows into them.
  void readGlobalMap() {
    PageRef global = page(kGlobalUsageMapPage);
    if (!global) {
      found(Finding::Header, "the file has no page 1 (global usage map)");
      return;
    }
    if ((*global)[kPageTypeOffset] != kPageTypeData) {
      found(Finding::Header,
            "page 1: the global usage map page is a " + typeText((*global)[kPageTypeOffset]) + " page");
      return;
    }
    if (auto map = readMap(RowPointer{kGlobalUsageMapPage, kGlobalUsageMapRow}, "global usage map",
                           MapRange::PastEndFree))
      freePages_.insert(map->pages.begin(), map->pages.end());
    // Its other rows are maps nothing is known to use; Jet leaves them empty.
    // One that lists pages could not be renumbered by a compaction.
    auto slots = readSlots(*global);
    for (uint16_t s = kGlobalUsageMapRow + 1; s < slots.size(); ++s) {
      if (!slots[s].framed || (slots[s].flags & kRowFlagNotLive)) continue;
      if (!isEmptyInlineMap(ByteSpan(*global).subspan(slots[s].start, slots[s].end - slots[s].start)))
        found(Finding::MapUnreadable, "page 1 holds a second usage map (row " + std::to_string(s) +
                                          ") whose meaning this engine does not know");
    }
  }

  // Data pages by the table they name as owner (free pages left out).
  void indexOwners() {
    for (uint32_t p = 0; p < pageCount_; ++p) {
      PageRef image = page(p);
      if ((*image)[kPageTypeOffset] != kPageTypeData || p == kGlobalUsageMapPage || freePages_.count(p)) continue;
      if (isLongValuePage(*image)) continue;
      ownedBy_[ownerOf(*image)].insert(p);
    }
  }

  // Checks the catalog like any table and returns the other tables it lists:
  // (definition page, name).
  std::vector<std::pair<uint32_t, std::string>> readCatalog() {
    std::vector<std::pair<uint32_t, std::string>> tables;
    std::set<uint32_t> seen{kCatalogPage};
    std::optional<TableDef> catalog = readDefinition(kCatalogPage, "MSysObjects");
    if (!catalog) return tables;
    auto id = catalog->columnPosition("Id"), type = catalog->columnPosition("Type"),
         name = catalog->columnPosition("Name");
    if (!id || !type || !name) {
      found(Finding::Catalog, "table \"MSysObjects\": the catalog lacks its Id, Type or Name column");
      return tables;
    }
    checkTable(*catalog, [&](const RowView& row) {
      Value typeValue = row.value(*type), idValue = row.value(*id), nameValue = row.value(*name);
      auto* t = std::get_if<int64_t>(&typeValue);
      auto* i = std::get_if<int64_t>(&idValue);
      if (!t || !i || *t != kObjectTypeTable) return;
      uint32_t defPage = static_cast<uint32_t>(*i) & kObjectIdPageMask;
      std::string tableName = std::holds_alternative<std::u16string>(nameValue)
                                  ? toUtf8(std::get<std::u16string>(nameValue))
                                  : "#" + std::to_string(defPage);
      if (!seen.insert(defPage).second) return;
      tables.emplace_back(defPage, tableName);
    });
    return tables;
  }

  std::optional<TableDef> readDefinition(uint32_t first, const std::string& name) {
    const std::string who = "table \"" + name + "\"";
    std::set<uint32_t> chain;
    for (uint32_t p = first; p != 0;) {
      PageRef image = page(p);
      if (!image) {
        found(Finding::Definition, who + ": definition continues on " + pageText(p) + ", beyond the end of the file");
        return std::nullopt;
      }
      if ((*image)[kPageTypeOffset] != kPageTypeTableDef) {
        found(Finding::Definition,
              who + ": definition " + pageText(p) + " is a " + typeText((*image)[kPageTypeOffset]) + " page");
        return std::nullopt;
      }
      if (!chain.insert(p).second) {
        found(Finding::Definition, who + ": definition pages loop back to " + pageText(p));
        return std::nullopt;
      }
      claim(p, "the definition of " + who);
      p = u32At(*image, kTableDefNextPageOffset, "next definition page");
    }
    try {
      TableDef def = readTableDef(pager_, first);
      def.name = name;
      return def;
    } catch (const FormatError& e) {
      found(Finding::Definition, who + ": unreadable definition: " + e.what());
      return std::nullopt;
    }
  }

  // Walks every data page of the table's usage map, checking pages and rows,
  // and calls `visit` for every live row that decodes.
  void walkRows(const TableDef& def, const std::function<void(const RowView&)>& visit,
                std::vector<LiveRow>& live, const std::vector<size_t>& keyColumns) {
    const std::string who = "table \"" + def.name + "\"";
    std::optional<UsageMap> dataMap = readMap(def.ownedPages, who, MapRange::WithinFile, true);
    const std::vector<uint32_t> map = dataMap ? std::move(dataMap->pages) : std::vector<uint32_t>{};
    table_ = TableRows{};
    // The other maps a writer reads: the free-space map, each index's map
    // and each long-value column's two maps (writers read every page they
    // list, compaction renumbers them).
    if (!def.freeSpacePages.isNone()) readMap(def.freeSpacePages, who + " free-space map", MapRange::WithinFile);
    for (const RealIndex& index : def.realIndexes)
      if (!index.ownedPages.isNone())
        readMap(index.ownedPages, who + " index " + std::to_string(index.number) + " map", MapRange::WithinFile);
    for (const LongValueMaps& lv : def.longValueMaps)
      for (RowPointer where : {lv.ownedPages, lv.freeSpacePages})
        if (!where.isNone())
          readMap(where, who + " long-value map of column " + std::to_string(lv.columnNumber), MapRange::WithinFile);
    const std::set<uint32_t>& owned = ownedBy_[def.page];
    for (uint32_t p : owned)
      if (!std::binary_search(map.begin(), map.end(), p))
        found(Finding::TableMap,
              who + ": " + pageText(p) + " names the table as its owner but is missing from its usage map");

    uint64_t liveRows = 0;
    std::set<std::pair<uint32_t, uint16_t>> overflowTargets;
    std::set<std::pair<uint32_t, uint16_t>> unreferencedTargets;
    std::set<std::pair<uint32_t, uint16_t>> deletedPointerTargets;
    for (uint32_t p : map) {
      PageRef image = page(p);
      if (std::string why = notADataPageOf(image.get(), def); !why.empty()) {
        table_.notData.push_back({p, 0, std::move(why)});  // judged with the indexes (checkTable)
        continue;
      }
      if (freePages_.count(p))
        found(Finding::GlobalMap, who + ": " + pageText(p) + " holds rows but is marked free in the global usage map");
      claim(p, "a data page of " + who);
      auto slots = checkSlots(*image, p, who);
      for (uint16_t s = 0; s < slots.size(); ++s) {
        const Slot& slot = slots[s];
        if (!slot.framed) continue;
        if (slot.flags & kRowFlagNotLive) {
          if (!(slot.flags & kRowFlagOverflow)) {
            unreferencedTargets.insert({p, s});
          } else if (size_t{slot.end} - slot.start >= kRowPointerSize) {
            // A deleted row, perhaps a moved row's pointer that another
            // writer deleted by flagging the pointer alone (compact.h).
            RowPointer target = RowPointer::fromRaw(u32At(*image, slot.start, "deleted row"));
            deletedPointerTargets.insert({target.page, target.row});
          }
          continue;
        }
        ++liveRows;
        RowLocation location{p, s};
        ByteSpan bytes = ByteSpan(*image).subspan(slot.start, slot.end - slot.start);
        PageRef targetImage;
        if (slot.flags & kRowFlagOverflow) {
          auto target = followOverflow(def, who, p, s, bytes, targetImage, overflowTargets);
          if (!target) continue;
          bytes = *target;
        }
        try {
          RowView row(def, bytes, location, pager_);
          for (size_t c = 0; c < def.columns.size(); ++c) (void)row.rawBytes(c);  // every column's framing
          checkLongValues(def, row, who);
          if (visit) visit(row);
          {
            LiveRow entry{location, {}};
            for (size_t column : keyColumns) {
              if (row.isNull(column)) {
                entry.keyParts.push_back(std::nullopt);
              } else {
                ByteSpan raw = row.rawBytes(column);
                entry.keyParts.push_back(std::vector<uint8_t>(raw.begin(), raw.end()));
              }
            }
            live.push_back(std::move(entry));
          }
        } catch (const FormatError& e) {
          found(Finding::Row, who + ": " + pageText(p) + " slot " + std::to_string(s) + ": damaged row: " + e.what());
        }
      }
    }
    if (dataMap)
      for (uint32_t p : dataMap->beyondEnd) table_.notData.push_back({p, 0, notADataPageOf(nullptr, def)});
    for (const auto& target : overflowTargets) unreferencedTargets.erase(target);
    for (const auto& target : deletedPointerTargets) unreferencedTargets.erase(target);
    for (const auto& [p, s] : unreferencedTargets)
      found(Finding::MovedRow, who + ": " + pageText(p) + " slot " + std::to_string(s) +
                                   " is marked as a moved row (flag 0x8000) but no overflow pointer leads to it");
    // System tables too: Jet keeps their stored counts loosely (an
    // Access-made file has MSysACEs at 61 stored against 64 live rows), but
    // other readers trust the count, so compaction recounts it: a note.
    table_.liveRows = liveRows;
    if (liveRows != def.rowCount)
      found(Finding::RowCount, who + ": the definition counts " + std::to_string(def.rowCount) + " rows but " +
                                   std::to_string(liveRows) + " live rows were found");
  }

  std::vector<Slot> checkSlots(const PageImage& image, uint32_t p, const std::string& who) {
    const std::string where = who + ": " + pageText(p);
    uint16_t count = u16At(image, kDataPageRowCountOffset, "row count");
    size_t tableEnd = kDataPageRowTableOffset + kRowOffsetSize * size_t{count};
    if (tableEnd > image.size()) {
      found(Finding::Slots, where + ": " + std::to_string(count) + " row slots do not fit in the page");
      return {};
    }
    auto slots = readSlots(image);
    size_t used = 0;
    for (uint16_t s = 0; s < slots.size(); ++s) {
      const Slot& slot = slots[s];
      if (slot.flags & kRowFlagUnknown)
        found(Finding::Slots, where + " slot " + std::to_string(s) + ": unknown row flag 0x2000");
      if (!slot.framed) {
        if (slot.start < tableEnd)
          found(Finding::Slots, where + " slot " + std::to_string(s) + ": row starts at " + std::to_string(slot.start) +
                                    ", inside the row offset table (which ends at " + std::to_string(tableEnd) + ")");
        else
          found(Finding::Slots, where + " slot " + std::to_string(s) + ": row starts at " + std::to_string(slot.start) +
                                    ", after the start of the row before it (" + std::to_string(slot.end) +
                                    "): rows overlap");
        continue;
      }
      used += slot.end - slot.start;
    }
    uint16_t freeSpace = u16At(image, kDataPageFreeSpaceOffset, "free space");
    size_t expectedFree = image.size() - tableEnd - used;
    if (freeSpace != expectedFree)
      found(Finding::FreeSpace, where + ": free space field says " + std::to_string(freeSpace) + " bytes but " +
                                    std::to_string(expectedFree) + " are free");
    return slots;
  }

  std::optional<ByteSpan> followOverflow(const TableDef& def, const std::string& who, uint32_t p,
                                         uint16_t s, ByteSpan pointerRow, PageRef& targetImage,
                                         std::set<std::pair<uint32_t, uint16_t>>& targets) {
    const std::string where = who + ": " + pageText(p) + " slot " + std::to_string(s);
    if (pointerRow.size() < kRowPointerSize) {
      found(Finding::MovedRow,
            where + ": overflow pointer row is " + std::to_string(pointerRow.size()) + " bytes, not 4");
      return std::nullopt;
    }
    RowPointer target = RowPointer::fromRaw(u32At(pointerRow, 0, "overflow pointer"));
    targetImage = page(target.page);
    if (!targetImage || (*targetImage)[kPageTypeOffset] != kPageTypeData || isLongValuePage(*targetImage) ||
        ownerOf(*targetImage) != def.page) {
      found(Finding::MovedRow,
            where + ": overflow pointer leads to " + target.describe() + ", not a data page of the table");
      return std::nullopt;
    }
    auto slots = readSlots(*targetImage);
    if (target.row >= slots.size() || !slots[target.row].framed) {
      found(Finding::MovedRow, where + ": overflow pointer leads to " + target.describe() + ", which does not exist");
      return std::nullopt;
    }
    const Slot& t = slots[target.row];
    if ((t.flags & (kRowFlagNotLive | kRowFlagOverflow)) != kRowFlagNotLive) {
      found(Finding::MovedRow, where + ": overflow pointer leads to " + target.describe() +
                                   ", which is not flagged as a moved row (flags 0x" + std::to_string(t.flags >> 12) +
                                   "000)");
      return std::nullopt;
    }
    if (!targets.insert({target.page, target.row}).second) {
      found(Finding::MovedRow,
            where + ": overflow pointer leads to " + target.describe() + ", which another row already uses");
      return std::nullopt;
    }
    return ByteSpan(*targetImage).subspan(t.start, t.end - t.start);
  }

  // Walks each long value of `row` by the tolerant policy (engine/long_value.h)
  // and records its faults; claims every part it reaches, so that a part two
  // values share, and an LVAL page the global map calls free, are found.
  void checkLongValues(const TableDef& def, const RowView& row, const std::string& who) {
    DirectPages pages(pager_);
    for (size_t c = 0; c < def.columns.size(); ++c) {
      const Column& column = def.columns[c];
      if (!column.isLongValue() || row.isNull(c)) continue;
      const std::string where = who + ": " + pageText(row.location().page) + " slot " +
                                std::to_string(row.location().slot) + " column \"" + column.name + "\"";
      auto claimPart = [&](RowPointer at) {
        claimLongValuePage(at.page, where);
        auto [claimIt, fresh] = longValueClaims_.emplace(at.raw(), where);
        if (!fresh)
          found(Finding::LongValue, where + ": long-value part " + at.describe() + " also belongs to " + claimIt->second);
      };
      ChainWalk chain = followLongValue(pages, row.rawBytes(c), [&](const LongValuePart& part) {
        if (!part.at.isNone()) claimPart(part.at);  // none: inline
        return true;
      });
      for (const ChainFinding& f : chain.findings) {
        // A part too short for its link is still a row of long values, and
        // a dead row on an LVAL page still makes the page one of long values.
        if (f.fault == ChainFault::ShortLink) claimPart(f.at);
        if (f.fault == ChainFault::NotLiveRow) claimLongValuePage(f.at.page, where);
        found(Finding::LongValue, where + ": " + f.describe());
      }
    }
  }

  void claimLongValuePage(uint32_t number, const std::string& where) {
    claim(number, "a long-value page");
    if (freePages_.count(number))
      found(Finding::GlobalMap, where + ": long-value " + pageText(number) + " is marked free in the global usage map");
  }

  void checkTable(const TableDef& table, const std::function<void(const RowView&)>& visit) {
    const TableDef* def = &table;
    // Every index's columns; the keys of those whose types this check can
    // encode are compared with the rows, the others are checked for their
    // structure and their one entry per row.
    std::vector<size_t> keyColumns;  // positions in def->columns
    std::vector<std::pair<const RealIndex*, bool>> indexes;  // index, keys checkable
    for (const RealIndex& index : def->realIndexes) {
      bool allFound = !index.columns.empty(), checkable = true;
      for (const IndexColumn& ic : index.columns) {
        auto it = std::find_if(def->columns.begin(), def->columns.end(),
                               [&](const Column& c) { return c.number == ic.columnNumber; });
        if (it == def->columns.end()) {
          allFound = false;
          continue;
        }
        if (!keyCheckable(it->rawType)) checkable = false;
        size_t position = size_t(it - def->columns.begin());
        if (std::find(keyColumns.begin(), keyColumns.end(), position) == keyColumns.end())
          keyColumns.push_back(position);
      }
      if (!allFound) {
        found(Finding::Definition, "table \"" + def->name + "\" index " + std::to_string(index.number) +
                                       " names a column the table does not have");
        continue;
      }
      indexes.emplace_back(&index, checkable);
    }
    std::vector<LiveRow> live;
    walkRows(*def, visit, live, keyColumns);
    for (const auto& [index, checkable] : indexes) checkIndex(*def, *index, checkable, keyColumns, live);

    // Listed pages that no longer read as data pages of the table: lost
    // rows, or a map to rebuild, by the rule of engine/table_scan.h.
    const std::string who = "table \"" + def->name + "\"";
    std::vector<LostPage> lost = lostDataPages(
        table_.notData, *def, [&] { return table_.deadEntriesByPage; }, [&] { return table_.liveRows; });
    std::set<uint32_t> lostPages;
    for (const LostPage& p : lost) {
      lostPages.insert(p.page);
      found(Finding::LostRows, who + ": its usage map lists " + p.describe() + ": notes on it could not be read");
    }
    for (const LostPage& p : table_.notData)
      if (!lostPages.count(p.page))
        found(Finding::TableMap, who + ": usage map lists " + pageText(p.page) + ", but " + p.why);
  }

  // The full entries of one index leaf page, the shared prefix put back.
  std::vector<std::vector<uint8_t>> leafEntries(const PageImage& image) {
    std::vector<size_t> bounds{kIndexPageEntriesOffset};
    for (size_t i = kIndexPageMaskOffset; i < kIndexPageEntriesOffset; ++i) {
      if (!image[i]) continue;
      for (int bit = 0; bit < 8; ++bit)
        if (image[i] & (1u << bit)) bounds.push_back(kIndexPageEntriesOffset + (i - kIndexPageMaskOffset) * 8 + bit);
    }
    std::vector<std::vector<uint8_t>> entries;
    uint16_t prefix = u16At(image, kIndexPagePrefixOffset, "index prefix length");
    std::vector<uint8_t> first;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      size_t from = bounds[k], to = std::min<size_t>(bounds[k + 1], image.size());
      if (from >= to) continue;
      std::vector<uint8_t> entry;
      if (k > 0) entry.assign(first.begin(), first.begin() + std::min<size_t>(prefix, first.size()));
      entry.insert(entry.end(), image.begin() + from, image.begin() + to);
      if (k == 0) first = entry;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // The leaves of an index tree in tree order, every node's children
  // followed (entries, then the tail); nullopt, with a fault, when a page
  // on the way is not an index page of this table or is reached twice.
  std::optional<std::vector<uint32_t>> treeLeaves(const TableDef& def, const RealIndex& index,
                                                  const std::function<void(const std::string&)>& report) {
    const std::string who = "table \"" + def.name + "\" index " + std::to_string(index.number);
    std::vector<uint32_t> leaves;
    std::set<uint32_t> visited;
    std::vector<uint32_t> stack{index.rootPage};
    while (!stack.empty()) {
      uint32_t p = stack.back();
      stack.pop_back();
      PageRef image = page(p);
      if (!image) {
        report(who + ": index " + pageText(p) + " lies beyond the end of the file");
        return std::nullopt;
      }
      if (!visited.insert(p).second) {
        report(who + ": index pages loop back to " + pageText(p));
        return std::nullopt;
      }
      uint8_t type = (*image)[kPageTypeOffset];
      if (type != kPageTypeIndexLeaf && type != kPageTypeIndexNode) {
        report(who + ": " + pageText(p) + " should be an index page but is a " + typeText(type) + " page");
        return std::nullopt;
      }
      if (u32At(*image, kIndexPageOwnerOffset, "index owner") != def.page) {
        report(who + ": index " + pageText(p) + " names another table's definition (" +
               pageText(u32At(*image, kIndexPageOwnerOffset, "index owner")) + ")");
        return std::nullopt;
      }
      claim(p, "a page of " + who);
      if (type == kPageTypeIndexLeaf) {
        leaves.push_back(p);
        continue;
      }
      auto entries = leafEntries(*image);
      std::vector<uint32_t> children;
      for (const auto& entry : entries) {
        if (entry.size() < kIndexEntryChildSize + kIndexEntryRowSize) {
          report(who + ": index node " + pageText(p) + " has an entry of " + std::to_string(entry.size()) + " bytes");
          return std::nullopt;
        }
        children.push_back(entryChild(entry));
      }
      if (uint32_t tail = u32At(*image, kIndexPageTailOffset, "tail page")) children.push_back(tail);
      if (children.empty()) {
        report(who + ": index node " + pageText(p) + " has no entries");
        return std::nullopt;
      }
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return leaves;
  }

  // `checkable`: the keys are compared with the rows, and a repair can
  // rebuild the index from the rows, so every fault of it is mendable.
  // Otherwise only surplus entries are (a repair leaves them out).
  void checkIndex(const TableDef& def, const RealIndex& index, bool checkable, const std::vector<size_t>& keyColumns,
                  const std::vector<LiveRow>& live) {
    const std::string who = "table \"" + def.name + "\" index " + std::to_string(index.number);
    auto report = [&](const std::string& message) {
      found(checkable ? Finding::Index : Finding::IndexUnrebuildable, message);
    };
    std::optional<std::vector<uint32_t>> treeOrder = treeLeaves(def, index, report);
    if (!treeOrder || treeOrder->empty()) return;
    uint32_t p = treeOrder->front();
    PageRef image;

    // Rows by location packed into one number: 100,000 rows make ordered
    // containers of pairs the slowest part of a check.
    std::unordered_map<uint64_t, const LiveRow*> rows;
    rows.reserve(live.size());
    for (const LiveRow& row : live) rows[row.location.packed()] = &row;
    std::unordered_set<uint64_t> seen;
    seen.reserve(live.size());
    std::vector<uint32_t> chain;
    std::set<uint32_t> leaves;
    std::vector<uint8_t> previous;
    bool first = true;
    for (uint32_t leaf = p; leaf != 0;) {
      image = page(leaf);
      if (!image || (*image)[kPageTypeOffset] != kPageTypeIndexLeaf) {
        report(who + ": leaf chain reaches " + pageText(leaf) + ", which is not an index leaf page");
        break;
      }
      if (!leaves.insert(leaf).second) {
        report(who + ": leaf pages loop back to " + pageText(leaf));
        break;
      }
      chain.push_back(leaf);
      claim(leaf, "a page of " + who);
      if (freePages_.count(leaf))
        found(Finding::GlobalMap, who + ": index " + pageText(leaf) + " is marked free in the global usage map");
      if (u32At(*image, kIndexPageOwnerOffset, "index owner") != def.page)
        report(who + ": leaf " + pageText(leaf) + " names another table's definition (" +
               pageText(u32At(*image, kIndexPageOwnerOffset, "index owner")) + ")");
      for (const auto& entry : leafEntries(*image)) {
        if (entry.size() < 1 + kIndexEntryRowSize) {
          report(who + ": leaf " + pageText(leaf) + " has an entry of " + std::to_string(entry.size()) + " bytes");
          continue;
        }
        if (!first && !std::lexicographical_compare(previous.begin(), previous.end(), entry.begin(), entry.end()))
          report(who + ": leaf " + pageText(leaf) + " holds entries out of order");
        else if (!first && index.unique() && previous.size() == entry.size() &&
                 std::ranges::equal(entryKey(previous), entryKey(entry)) &&
                 std::ranges::any_of(entryKey(entry), [&](uint8_t b) {
                   return b != kIndexKeyNull && b != static_cast<uint8_t>(~kIndexKeyNull);
                 }))
          report(who + ": the index is unique but holds one key twice");
        previous = entry;
        first = false;
        const RowLocation named = entryRow(entry);
        uint32_t rowPage = named.page;
        uint16_t rowSlot = named.slot;
        uint64_t at = named.packed();
        auto target = [&] { return pageText(rowPage) + " slot " + std::to_string(rowSlot); };
        auto it = rows.find(at);
        if (it == rows.end()) {
          ++table_.deadEntriesByPage[rowPage];
          found(Finding::IndexEntry,
                who + ": leaf " + pageText(leaf) + " has an entry for " + target() + ", which is not a live row");
          continue;
        }
        if (!seen.insert(at).second) {
          found(Finding::IndexEntry, who + ": " + target() + " has more than one entry");
          continue;
        }
        if (!checkable) continue;
        if (auto expected = expectedKey(def, index, keyColumns, *it->second);
            expected && !std::ranges::equal(entryKey(entry), *expected))
          report(who + ": the entry for " + target() + " does not hold the row's key");
      }
      leaf = u32At(*image, kIndexPageNextOffset, "next leaf");
    }
    if (chain != *treeOrder)
      report(who + ": the leaf chain (" + std::to_string(chain.size()) + " leaves) does not follow the tree (" +
             std::to_string(treeOrder->size()) + " leaves)");
    for (const LiveRow& row : live) {
      if (seen.count(row.location.packed())) continue;
      if (index.ignoreNulls()) {
        bool allNull = true;
        for (const IndexColumn& ic : index.columns) {
          for (size_t k = 0; k < keyColumns.size(); ++k)
            if (def.columns[keyColumns[k]].number == ic.columnNumber && row.keyParts[k]) allNull = false;
        }
        if (allNull) continue;
      }
      report(who + ": " + pageText(row.location.page) + " slot " + std::to_string(row.location.slot) +
             " has no entry in the index");
    }
  }

  std::optional<std::vector<uint8_t>> expectedKey(const TableDef& def, const RealIndex& index,
                                                  const std::vector<size_t>& keyColumns, const LiveRow& row) {
    std::vector<uint8_t> key;
    for (const IndexColumn& ic : index.columns) {
      size_t k = 0;
      while (def.columns[keyColumns[k]].number != ic.columnNumber) ++k;
      const auto& part = row.keyParts[k];
      std::vector<uint8_t> bytes;
      uint8_t flag = kIndexKeyNull;
      if (part) {
        auto encoded = encodeKey(def.columns[keyColumns[k]].rawType, *part);
        if (!encoded) return std::nullopt;
        bytes = *encoded;
        flag = kIndexKeyPresent;
      }
      if (!ic.ascending) {
        flag = static_cast<uint8_t>(~flag);
        for (auto& b : bytes) b = static_cast<uint8_t>(~b);
      }
      key.push_back(flag);
      key.insert(key.end(), bytes.begin(), bytes.end());
    }
    return key;
  }

  void checkFreePages() {
    for (uint32_t p : freePages_) {
      auto it = claims_.find(p);
      if (it != claims_.end())
        found(Finding::GlobalMap, pageText(p) + " is marked free in the global usage map but is " + it->second);
    }
  }

  Pager& pager_;
  uint32_t pageCount_;
  std::vector<CheckFault> faults_;
  std::set<uint32_t> freePages_;
  std::map<uint32_t, std::string> claims_;
  std::map<uint32_t, std::set<uint32_t>> ownedBy_;
  std::map<uint32_t, std::string> longValueClaims_;
  std::set<uint32_t> mapRows_;  // every usage map row read, as raw row pointers
  // What the lost-rows rule weighs for the table being checked.
  struct TableRows {
    // The pages its data map lists that are no data pages of it, those
    // beyond the end included, in map order.
    std::vector<LostPage> notData;
    uint64_t liveRows = 0;
    std::unordered_map<uint32_t, uint64_t> deadEntriesByPage;  // index entries naming no live row
  } table_;
};

}  // namespace

std::vector<CheckFault> checkFaults(Pager& pager) {
  pager.forgetCleanPages();
  return Checker(pager).run();
}

std::vector<std::string> checkDatabase(Pager& pager) {
  std::vector<std::string> texts;
  for (CheckFault& f : checkFaults(pager))
    if (!f.note()) texts.push_back(std::move(f.text));
  return texts;
}

}  // namespace jet
