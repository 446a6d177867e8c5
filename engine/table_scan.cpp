#include "engine/table_scan.h"

#include "engine/data_page.h"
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

}  // namespace

void scanTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit) {
  std::vector<uint32_t> pages = readUsageMap(pager, table.ownedPages);
  CachedPages cache(pager);
  for (uint32_t number : pages) {
    PageRef image = pager.get(number);
    if ((*image)[0] != kPageTypeData) continue;  // index and other owned pages
    DataPage page(*image, number);
    if (page.owner() != table.page) continue;
    for (uint16_t slot = 0; slot < page.rowCount(); ++slot)
      if (!visitSlot(pager, cache, table, page, slot, visit)) return;
  }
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

}  // namespace jet
