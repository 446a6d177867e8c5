#include "engine/table_scan.h"

#include <algorithm>
#include <optional>

#include "engine/data_page.h"
#include "engine/index_tree.h"
#include "engine/long_value.h"
#include "engine/page_source.h"
#include "engine/usage_map.h"

namespace jet {
namespace {

// Visits one slot; returns false when the visitor asked to stop.
bool visitSlot(Pager& pager, PageSource& pages, const TableDef& table, const DataPage& page, uint16_t slot,
               const std::function<bool(const RowView&)>& visit) {
  RowSlot s = page.slot(slot);
  if (!s.live()) return true;
  RowLocation location{page.number(), slot};
  if (!s.overflow()) return visit(RowView(table, page.rowBytes(s), location, pager, pages));
  ByteSpan pointer = page.rowBytes(s);
  RowPointer target = RowPointer::fromRaw(u32At(pointer, 0, "overflow row pointer"));
  // The target holds the data itself; Jet never chains overflow rows.
  PinnedRow moved = readRowAt(pages, target, "overflow row pointer");
  return visit(RowView(table, moved.bytes, location, pager, pages));
}

// The most pages a scan fetches in one file read.
constexpr uint32_t kScanReadAhead = 32;

// How many of `pages` from position `at` on follow each other in the file
// (at most kScanReadAhead): a table's data pages often lie between other
// pages (long values written with the rows), which a scan should not read.
uint32_t runFrom(const std::vector<uint32_t>& pages, size_t at) {
  uint32_t run = 1;
  while (run < kScanReadAhead && at + run < pages.size() && pages[at + run] == pages[at] + run) ++run;
  return run;
}

}  // namespace

namespace {

// The pages other than data pages that a usage map may name (page 0, the
// header, never is one).
bool otherOwnedPageType(uint8_t type) { return type >= kPageTypeTableDef && type <= kPageTypeUsageMap; }

// The data pages a scan of `table` walks: its usage map. When the map does
// not read (a cut file's map names pages past its end, a bitmap page is
// gone) and `mapFault` asks for it, the pages a repair takes in its place
// (engine/compact.h): those that read as the table's data pages, unless the
// global usage map marks them free, since a page Jet released keeps its old
// rows. `mapFault` then says why the map did not read.
std::vector<uint32_t> pagesToScan(Pager& pager, const TableDef& table, std::string* mapFault) {
  try {
    return readUsageMap(pager, table.ownedPages);
  } catch (const FormatError& error) {
    if (!mapFault) throw;
    *mapFault = error.what();
  }
  // The global map lists the free pages; read tolerantly, a map that does
  // not read marks nothing free.
  UsageMapReading global =
      readUsageMapTolerantly(pager, RowPointer{kGlobalUsageMapPage, 0}, MapRange::PastEndFree);
  const std::vector<uint32_t> none;
  const std::vector<uint32_t>& free = global.map ? global.map->pages : none;
  std::vector<uint32_t> pages;
  for (uint32_t p = kCatalogPage; p < pager.pageCount(); ++p) {
    PageRef image = pager.get(p);
    if (notADataPageOf(image.get(), table).empty() && !std::binary_search(free.begin(), free.end(), p))
      pages.push_back(p);
  }
  return pages;
}

// The walk of both scans; without `unread` every fault throws.
void walkTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit,
               const std::function<void(const UnreadPlace&)>* unread) {
  std::string mapFault;
  std::vector<uint32_t> pages = pagesToScan(pager, table, unread ? &mapFault : nullptr);
  if (!mapFault.empty())
    (*unread)({{table.ownedPages.page, table.ownedPages.row}, true,
               "the usage map of table \"" + table.name + "\" does not read (" + mapFault + ")"});
  CachedPages cache(pager, 64, kScanReadAhead);
  for (size_t at = 0; at < pages.size(); ++at) {
    const uint32_t number = pages[at];
    PageRef image = pager.get(number, runFrom(pages, at));
    const uint8_t type = (*image)[kPageTypeOffset];
    if (type != kPageTypeData) {
      // Index and other owned pages are passed over; a page of any other
      // type is a data page whose header was lost.
      if (unread && !otherOwnedPageType(type))
        (*unread)({{number, 0}, true, "page " + std::to_string(number) + " is of no known type (" +
                                          std::to_string(type) + ")"});
      continue;
    }
    std::optional<DataPage> page;
    try {
      page.emplace(*image, number);
    } catch (const FormatError& error) {
      if (!unread) throw;
      (*unread)({{number, 0}, true, error.what()});
      continue;
    }
    if (page->owner() != table.page) continue;
    for (uint16_t slot = 0; slot < page->rowCount(); ++slot) {
      try {
        if (!visitSlot(pager, cache, table, *page, slot, visit)) return;
      } catch (const FormatError& error) {
        if (!unread) throw;
        (*unread)({{number, slot}, false, error.what()});
      }
    }
  }
}

}  // namespace

void scanTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit) {
  walkTable(pager, table, visit, nullptr);
}

void scanTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit,
               const std::function<void(const UnreadPlace&)>& unread) {
  walkTable(pager, table, visit, &unread);
}

namespace {

void appendNumber(Bytes& out, uint32_t number) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(number >> shift));
}

void appendBytes(Bytes& out, ByteSpan bytes) {
  appendNumber(out, static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendUsageMap(Pager& pager, RowPointer where, Bytes& out) {
  PinnedRow row = readRowAt(pager, where, "usage map pointer");
  appendBytes(out, row.bytes);
  for (uint32_t mapPage : bitmapPagesNamed(row.bytes))
    if (mapPage != 0) appendBytes(out, ByteSpan(*pager.get(mapPage)));
}

}  // namespace

Bytes rowPlacesStamp(Pager& pager, uint32_t definitionPage) {
  const TableDef def = readTableDef(pager, definitionPage);
  Bytes stamp;
  for (uint32_t page : def.definitionPages) {
    appendNumber(stamp, page);
    appendBytes(stamp, ByteSpan(*pager.get(page)));
  }
  appendUsageMap(pager, def.ownedPages, stamp);
  appendUsageMap(pager, def.freeSpacePages, stamp);
  return stamp;
}

void readTableRow(Pager& pager, const TableDef& table, RowLocation location,
                  const std::function<void(const RowView&)>& visit) {
  PageRef image = pager.get(location.page);
  DataPage page(*image, location.page);
  if (page.owner() != table.page)
    throw FormatError("page " + std::to_string(location.page) + " does not belong to table \"" + table.name + "\"");
  RowSlot s = page.slot(location.slot);
  if (!s.live())
    throw FormatError("row " + std::to_string(location.slot) + " of page " + std::to_string(location.page) +
                      " is not a live row");
  DirectPages direct(pager);
  visitSlot(pager, direct, table, page, location.slot, [&](const RowView& row) {
    visit(row);
    return true;
  });
}

std::string LostPage::describe() const {
  std::string text = "page " + std::to_string(page) + " (" + why + ")";
  if (indexEntries)
    text += ": " + std::to_string(indexEntries) +
            (indexEntries == 1 ? " index entry names a row" : " index entries name rows") + " on it";
  else
    text += ": the table counts more rows than still read";
  return text;
}

std::string notADataPageOf(const PageImage* image, const TableDef& table) {
  if (!image) return "it lies beyond the end of the file";
  uint8_t type = (*image)[kPageTypeOffset];
  if (type != kPageTypeData) return "it is a page of type " + std::to_string(type) + ", not a data page";
  if (isLongValuePage(*image)) return "it is a long-value page";
  uint32_t owner = u32At(*image, kDataPageOwnerOffset, "data page owner");
  if (owner != table.page) return "it names the definition on page " + std::to_string(owner) + " as its owner";
  return {};
}

std::vector<LostPage> lostDataPages(PageSource& pages, uint32_t pageCount, const TableDef& table,
                                    const std::vector<uint32_t>& listed,
                                    const std::function<std::unordered_map<uint32_t, uint64_t>()>& entriesByPage,
                                    const std::function<uint64_t()>& liveRows) {
  std::vector<LostPage> unread;
  for (uint32_t p : listed) {
    PageRef image = p < pageCount ? pages.get(p) : nullptr;
    std::string why = notADataPageOf(image.get(), table);
    if (!why.empty()) unread.push_back({p, 0, std::move(why)});
  }
  return lostDataPages(std::move(unread), table, entriesByPage, liveRows);
}

std::vector<LostPage> lostDataPages(std::vector<LostPage> unread, const TableDef& table,
                                    const std::function<std::unordered_map<uint32_t, uint64_t>()>& entriesByPage,
                                    const std::function<uint64_t()>& liveRows) {
  if (unread.empty()) return unread;
  std::unordered_map<uint32_t, uint64_t> entries = entriesByPage();
  const bool countAbove = table.rowCount > liveRows();
  std::vector<LostPage> lost;
  for (LostPage& page : unread) {
    auto it = entries.find(page.page);
    page.indexEntries = it == entries.end() ? 0 : it->second;
    if (page.indexEntries || countAbove) lost.push_back(std::move(page));
  }
  return lost;
}

std::vector<LostPage> lostDataPages(Pager& pager, const TableDef& table) {
  DirectPages pages(pager);
  // A map that does not read is told by scanTable()'s `unread`; the pages
  // read in its place are evidence all the same.
  std::string mapFault;
  return lostDataPages(
      pages, pager.pageCount(), table, pagesToScan(pager, table, &mapFault),
      [&] {
        std::unordered_map<uint32_t, uint64_t> byPage;
        // Evidence only: an index that does not read gives none (the row
        // count may still).
        for (const RealIndex& index : table.realIndexes) {
          try {
            for (const IndexEntry& entry : IndexTree(pager, table.page, index.rootPage, {}).entries())
              if (entry.size() >= kIndexEntryRowSize) ++byPage[entryRow(entry).page];
          } catch (const FormatError&) {
          }
        }
        return byPage;
      },
      [&] {
        uint64_t rows = 0;
        scanTable(
            pager, table,
            [&](const RowView&) {
              ++rows;
              return true;
            },
            [](const UnreadPlace&) {});
        return rows;
      });
}

}  // namespace jet
