// The rewrite half of compaction: kept pages renumbered and repacked, index
// trees written afresh, every page reference remapped.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/compact/compact_plan.h"
#include "engine/data_page.h"
#include "engine/global_usage_map.h"
#include "engine/long_value.h"
#include "engine/usage_map.h"

namespace jet::compaction {
namespace {

// A slot counts as deleted only when both flags are set; a slot with just one of them is carried
// over as a row. The same pair is written into every slot the rewrite empties.
constexpr uint16_t kDeletedFlags = kRowFlagNotLive | kRowFlagOverflow;
constexpr size_t kDataPageHeader = kDataPageRowTableOffset;

bool deleted(uint16_t flags) { return (flags & kDeletedFlags) == kDeletedFlags; }

// Index entries in the order of their bytes, as leaves keep them.
bool entryLess(const IndexEntry& a, const IndexEntry& b) {
  // Bytes compare unsigned up to the shorter length, and on a tie the shorter entry sorts first:
  // {01 02} comes before {01 02 00}, and {01 03} after {01 02 FF}. When either entry is empty,
  // memcmp is not called at all.
  size_t common = std::min(a.size(), b.size());
  int order = common ? std::memcmp(a.data(), b.data(), common) : 0;
  return order < 0 || (order == 0 && a.size() < b.size());
}

// Rows are laid out from the page end downwards in slot order, as readers
// expect (a slot ends where the one before it starts).
class PageRows {
 public:
  // tableEnd_ is where row bytes must stop: the header plus 2 bytes per slot of the offset table.
  // With 3 slots it is kDataPageHeader + 6. end_ starts at the page end and only moves down.
  PageRows(PageImage& page, uint16_t count)
      : page_(page), count_(count), tableEnd_(kDataPageHeader + 2 * size_t{count}), end_(page.size()) {}
  // Places slot `slot` (the next one) and returns where its bytes went.
  uint8_t* place(uint16_t slot, ByteSpan bytes, uint16_t flags) {
    // Checked before copying, so an oversized row throws instead of overwriting the offset table.
    if (end_ < tableEnd_ + bytes.size()) throw CompactError("a repacked page overflows");
    // An empty row (a deleted slot) takes no bytes and gets the current end as its offset.
    end_ -= bytes.size();
    if (!bytes.empty()) std::memcpy(&page_[end_], bytes.data(), bytes.size());
    // Offset and flags share one 16-bit word, so the offset itself must leave the flag bits clear.
    putU16(&page_[kDataPageHeader + 2 * size_t{slot}], uint16_t(end_ | flags));
    return &page_[end_];
  }
  void finish() {
    // The image may still hold older bytes, so the gap between the offset table and the lowest row
    // is zeroed.
    std::fill(page_.begin() + ptrdiff_t(tableEnd_), page_.begin() + ptrdiff_t(end_), 0);
    putU16(&page_[kDataPageRowCountOffset], count_);
    // Offset 2 gets the free space: the size of that gap. With tableEnd_ 20 and end_ 3000 it is
    // 2980.
    putU16(&page_[2], uint16_t(end_ - tableEnd_));
  }

 private:
  PageImage& page_;
  uint16_t count_;
  size_t tableEnd_;
  size_t end_;
};

class Writer {
 public:
  Writer(const Plan& plan, Pager& source, Pager& out)
      : plan_(plan), source_(source), out_(out), pageSize_(out.pageSize()),
        next_(static_cast<uint32_t>(plan.kept().size())) {}

  // The order is required. Index pages are appended from next_, which starts right after the kept
  // pages. Maps come after the indexes because index maps list indexPages_. Definitions need
  // indexRoots_. Cutting the file waits until no more pages will be appended, bitmap pages
  // included.
  uint32_t run() {
    writeKeptPages();
    writeIndexes();
    for (const MapPlan& map : plan_.maps()) writeMap(map);
    for (size_t t = 0; t < plan_.tables().size(); ++t) writeDefinition(t);
    // Only a file that ends up shorter is cut. A file that grew keeps its appended pages.
    if (next_ < out_.pageCount()) out_.truncate(next_);
    // Page 1, written afresh for the new file: none of its pages is free.
    writeGlobalUsageMap(out_, {});
    return out_.pageCount();
  }

 private:
  // Appends pages until `number` exists, then hands back its writable image.
  PageImage& page(uint32_t number) {
    while (out_.pageCount() <= number) out_.append();
    return out_.modify(number);
  }
  // Zero-filled because the output is the original file, so the page may still hold old content.
  uint32_t appendPage() {
    uint32_t number = next_++;
    PageImage& image = page(number);
    std::fill(image.begin(), image.end(), 0);
    return number;
  }
  uint32_t moved(uint32_t sourcePage, const char* what) const { return plan_.newNumber(sourcePage, what); }
  RowPointer moved(RowPointer where, const char* what) const { return {moved(where.page, what), where.row}; }

  // Kept pages are numbered 0, 1, 2… in the plan's order, so page `to` of the output gets
  // kept()[to].
  void writeKeptPages() {
    const std::vector<uint32_t>& kept = plan_.kept();
    for (uint32_t to = 0; to < kept.size(); ++to) {
      uint32_t from = kept[to];
      PageRef original = source_.get(from);
      PageImage& image = page(to);
      switch (plan_.role(from)) {
        case Role::Data: writeDataPage(from, *original, image); break;
        case Role::LongValue: writeLongValuePage(from, *original, image); break;
        default: image = *original; break;  // patched below, once every new number is known
      }
    }
  }

  void writeDataPage(uint32_t from, const PageImage& original, PageImage& image) {
    const TablePlan& table = plan_.tables()[plan_.dataOwner(from)];
    const TableDef& def = table.def;
    DataPage source(original, from);
    std::copy(original.begin(), original.begin() + kDataPageHeader, image.begin());
    // Only the header is copied. Its owner field must then name the definition's new page.
    putU32(&image[kDataPageOwnerOffset], moved(def.page, "a data page's owner"));
    // The slot count stays the same, so each surviving row keeps its slot number. A row pointer
    // therefore needs only its page renumbered, which is all moved(RowPointer) does.
    PageRows rows(image, source.rowCount());
    for (uint16_t s = 0; s < source.rowCount(); ++s) {
      RowSlot slot = source.slot(s);
      if (deleted(slot.flags) || plan_.dropped(from, s)) {
        // The slot stays in the offset table with no bytes, so later slot numbers do not shift.
        rows.place(s, {}, kDeletedFlags);
        continue;
      }
      ByteSpan bytes = source.rowBytes(slot);
      // A relived slot is written with its flags cleared; every other slot keeps its original
      // flags.
      uint8_t* row = rows.place(s, bytes, plan_.relived(from, s) ? uint16_t(0) : slot.flags);
      if (slot.overflow()) {
        // An overflow slot holds just a 4-byte pointer to where the row really lies. That pointer
        // is rewritten to the new page number.
        RowPointer target = RowPointer::fromRaw(u32At(bytes, 0, "overflow row pointer"));
        putU32(row, moved(target, "an overflow row pointer").raw());
        continue;
      }
      // The view reads the original bytes. Edits go to the copy at the same offset, `field.data()
      // - bytes.data()`.
      RowView view(def, bytes, RowLocation{from, s}, source_);
      const std::vector<size_t>* nulled = plan_.nulled(from, s);
      auto isNulled = [&](size_t c) { return nulled && std::find(nulled->begin(), nulled->end(), c) != nulled->end(); };
      for (size_t c = 0; c < def.columns.size(); ++c) {
        if (!def.columns[c].isLongValue() || view.isNull(c)) continue;
        if (isNulled(c)) {
          // A long value that does not read: the column becomes null.
          const uint16_t number = def.columns[c].number;
          // The null mask sits at the row's end, one bit per column, sized from the column count
          // in the row's first two bytes. With 10 columns it is 2 bytes. Column number 9 is then
          // bit 1 of the last mask byte, and clearing it makes the column read as null.
          const size_t maskBytes = (size_t{u16At(bytes, 0, "row column count")} + 7) / 8;
          row[bytes.size() - maskBytes + number / 8] &= uint8_t(~(1u << (number % 8)));
          continue;
        }
        ByteSpan field = view.rawBytes(c);
        // An inline long value holds its data in the row and has no page pointer to move.
        if (u32At(field, 0, "long value length") & kLongValueInline) continue;
        RowPointer first = RowPointer::fromRaw(u32At(field, kLongValuePointerOffset, "long value pointer"));
        if (!first.isNone()) putU32(row + (field.data() - bytes.data()) + kLongValuePointerOffset, moved(first, "a long-value pointer").raw());
      }
      // Only 4-byte fields are rewritten. objectId() changes ids that name a table's definition
      // page and returns any other id unchanged.
      for (size_t c : table.objectIdColumns) {
        ByteSpan field = view.rawBytes(c);
        if (field.size() == 4)
          putU32(row + (field.data() - bytes.data()), plan_.objectId(u32At(field, 0, "object id")));
      }
    }
    rows.finish();
  }

  // As with data pages, the slot count is kept, so long-value pointers and chain links need only
  // their page renumbered.
  void writeLongValuePage(uint32_t from, const PageImage& original, PageImage& image) {
    DataPage source(original, from);
    std::copy(original.begin(), original.begin() + kDataPageHeader, image.begin());
    PageRows rows(image, source.rowCount());
    for (uint16_t s = 0; s < source.rowCount(); ++s) {
      RowSlot slot = source.slot(s);
      Part part = plan_.part(from, s);
      if (part == Part::None) {
        // No live row reaches it: a deleted part, or one whose row is gone.
        rows.place(s, {}, slot.flags | kDeletedFlags);
        continue;
      }
      ByteSpan bytes = source.rowBytes(slot);
      uint8_t* row = rows.place(s, bytes, slot.flags);
      // A Whole part is copied as it is. A Chained part starts with a 4-byte link to the next
      // part, which is renumbered unless it is none.
      if (part == Part::Chained) {
        RowPointer next = RowPointer::fromRaw(u32At(bytes, 0, "long value chain link"));
        if (!next.isNone()) putU32(row, moved(next, "a long-value chain link").raw());
      }
    }
    rows.finish();
  }

  // The entry with its row pointer moved and the object ids in its key
  // re-encoded.
  IndexEntry movedEntry(const IndexPlan& index, const IndexEntry& entry) const {
    const RowLocation row = entryRow(entry);
    const ByteSpan key = entryKey(entry);
    // Same key bytes, with the row pointer on the row's new page and the same slot.
    IndexEntry e = makeIndexEntry(IndexEntry(key.begin(), key.end()), {moved(row.page, "an index entry"), row.slot});
    const size_t n = key.size();
    size_t at = 0;
    for (const KeySegment& segment : index.segments) {
      if (at >= n) throw CompactError("an index key is shorter than its columns");
      // Each segment is one flag byte and then `width` bytes. A null value is the flag byte alone:
      // 0x00 in an ascending column, 0xFF in a descending one. Any other flag value is taken as
      // present.
      uint8_t nullFlag = segment.ascending ? 0x00 : 0xFF;
      if (e[at] == nullFlag) {
        ++at;
        continue;
      }
      ++at;
      if (at + segment.width > n) throw CompactError("an index key is shorter than its columns");
      if (segment.objectId) {
        // An object id is stored big-endian with its top bit flipped, and inverted in a descending
        // column. For example, ascending id 5 is stored as 0x80000005; if it maps to 12,
        // 0x8000000C is written back. Descending id 5 is stored as 0x7FFFFFFA and rebuilt the same
        // way.
        uint32_t stored = be32At(e, at, "an object id in an index key");
        if (!segment.ascending) stored = ~stored;
        uint32_t id = plan_.objectId(stored ^ 0x80000000u) ^ 0x80000000u;
        if (!segment.ascending) id = ~id;
        putBe32(&e[at], id);
      }
      // Segments stop at the last object-id column, so any key bytes after it are never read or
      // changed.
      at += segment.width;
    }
    return e;
  }

  // Every index is rebuilt from the plan's entries rather than copied, because new page numbers
  // and object ids change both entry bytes and their order.
  void writeIndexes() {
    const auto& tables = plan_.tables();
    indexPages_.resize(tables.size());
    indexRoots_.resize(tables.size());
    for (size_t t = 0; t < tables.size(); ++t) {
      const TablePlan& table = tables[t];
      uint32_t tablePage = moved(table.def.page, "an index");
      indexPages_[t].resize(table.indexes.size());
      indexRoots_[t].resize(table.indexes.size());
      for (size_t r = 0; r < table.indexes.size(); ++r) {
        const IndexPlan& index = table.indexes[r];
        const RealIndex& real = table.def.realIndexes[r];
        std::vector<IndexEntry> entries;
        entries.reserve(index.entries.size());
        for (const IndexEntry& e : index.entries) entries.push_back(movedEntry(index, e));
        // After sorting, duplicates sit side by side, so one pass over neighbours finds them all.
        // It catches an identical entry, or, in a unique index, two entries with one key.
        std::sort(entries.begin(), entries.end(), entryLess);
        const std::string who = "index " + std::to_string(real.number) + " of table \"" + table.name + "\"";
        for (size_t i = 1; i < entries.size(); ++i) {
          if (entries[i - 1] == entries[i] || (real.unique() && sameKey(entries[i - 1], entries[i])))
            throw CompactError(who + " would hold one key twice once object ids are renumbered");
        }
        std::vector<uint32_t>& pages = indexPages_[t][r];
        // The root is appended first, so it is the lowest page of its index. Only index pages are
        // appended at this stage, so each index's pages form one contiguous run starting at its
        // root.
        uint32_t root = appendPage();
        pages.push_back(root);
        buildIndexTree(out_, tablePage, entries, root, [&] {
          uint32_t p = appendPage();
          pages.push_back(p);
          return p;
        });
        indexRoots_[t][r] = root;
        // Read back what was written: the entries, in order, and nothing else.
        IndexTree written(out_, tablePage, root, {});
        // If the read-back differs, the run throws before any map or definition points at the new
        // tree.
        if (written.entries() != entries) throw CompactError(who + " does not read back as it was written");
      }
    }
  }

  // The pages a map lists after the move.
  std::vector<uint32_t> newPagesOf(const MapPlan& map) const {
    // TableData takes the plan's kept pages. TableFreeSpace and LongValues keep those old listed
    // pages that still have that role (and, for free space, the same owner). IndexPages takes the
    // pages just written. FreePages lists nothing, since the rebuilt global map marks no page
    // free. The result is sorted because writeMap relies on front() and back() being the ends.
    std::vector<uint32_t> pages;
    switch (map.lists) {
      case MapPlan::Lists::TableData:
        for (uint32_t p : plan_.tables()[map.table].dataPages) pages.push_back(moved(p, "a usage map"));
        break;
      case MapPlan::Lists::TableFreeSpace:
        for (uint32_t p : map.pages)
          if (plan_.role(p) == Role::Data && plan_.dataOwner(p) == map.table) pages.push_back(moved(p, "a usage map"));
        break;
      case MapPlan::Lists::LongValues:
        for (uint32_t p : map.pages)
          if (plan_.role(p) == Role::LongValue) pages.push_back(moved(p, "a usage map"));
        break;
      case MapPlan::Lists::IndexPages:
        pages = indexPages_.at(map.table).at(map.realIndex);
        break;
      case MapPlan::Lists::FreePages:
        break;
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  // The bytes of the map row, on its page in the new file.
  std::pair<PageImage*, size_t> mapRow(const MapPlan& map) {
    // The map row is patched in place on its page's new image, which was already written as a kept
    // page.
    PageImage& image = page(moved(map.where.page, "a usage map"));
    DataPage holder(image, map.where.page);
    RowSlot slot = holder.slot(map.where.row);
    // The row is rewritten in place, so it must still be exactly the size the plan read.
    if (holder.rowBytes(slot).size() != map.rowSize) throw CompactError("a usage map row changed its size");
    return {&image, slot.start};
  }

  void writeMap(const MapPlan& map) {
    // The free-page map is page 1's row, rebuilt whole by writeGlobalUsageMap in run().
    if (map.lists == MapPlan::Lists::FreePages) return;
    std::vector<uint32_t> pages = newPagesOf(map);
    auto [image, start] = mapRow(map);
    uint8_t* row = image->data() + start;
    if (!map.reference) {
      // An inline map covers `bits` pages from its start page. With 64 bitmap bytes it spans 512
      // pages.
      const uint64_t bits = uint64_t{map.rowSize - kUsageMapBitmapOffset} * 8;
      // Ranks keep the order and never spread pages further apart, so what
      // the old window held, the window from the start's rank holds. Index
      // pages are new and contiguous: their window starts at the first.
      // A repair may add pages before the old window (pages the map lost).
      uint32_t first = map.lists == MapPlan::Lists::IndexPages && !pages.empty() ? pages.front()
                                                                                : plan_.rank(map.inlineStart);
      // Lowered so that the smallest listed page is never left before the window's start.
      if (!pages.empty()) first = std::min(first, pages.front());
      if (pages.empty() || (pages.front() >= first && pages.back() - first < bits)) {
        std::fill(row + kUsageMapStartPageOffset, row + map.rowSize, 0);
        putU32(row + kUsageMapStartPageOffset, first);
        // The bit index is counted from the window's start. With first 10, page 21 is byte 1, bit
        // 3.
        for (uint32_t p : pages) row[kUsageMapBitmapOffset + (p - first) / 8] |= uint8_t(1u << ((p - first) % 8));
        return;
      }
      // Too many new index pages for the inline window: the map takes the
      // reference kind, with bitmap pages of its own.
      std::fill(row, row + map.rowSize, 0);
      row[kUsageMapKindOffset] = kUsageMapReference;
      writeReferenceMap(map, pages, {});
      return;
    }
    writeReferenceMap(map, pages, map.bitmapPages);
  }

  void writeReferenceMap(const MapPlan& map, const std::vector<uint32_t>& pages,
                         const std::vector<uint32_t>& sourceMapPages) {
    // Each bitmap page covers perPage consecutive pages, and page p falls in slot p / perPage at
    // bit p % perPage. A page past the last slot cannot be listed, so the run throws.
    const uint64_t perPage = usageMapPageSpan(pageSize_);
    const size_t slots = (map.rowSize - kUsageMapPagesOffset) / kUsageMapPageNumberSize;
    std::vector<uint32_t> bitmapPages(slots, 0);
    std::vector<uint32_t> spare;
    // Bitmap pages the map already had are reused at their new numbers, with their bits zeroed
    // before the new pages are set.
    for (size_t k = 0; k < sourceMapPages.size() && k < slots; ++k) {
      if (sourceMapPages[k] == 0) continue;
      bitmapPages[k] = moved(sourceMapPages[k], "a usage map");
      PageImage& bits = page(bitmapPages[k]);
      std::fill(bits.begin() + kUsageMapPageBitmapOffset, bits.end(), 0);
    }
    std::vector<bool> needed(slots, false);
    for (uint32_t p : pages) {
      size_t k = size_t(p / perPage);
      if (k >= slots)
        throw CompactError("a usage map cannot describe page " + std::to_string(p) + " of the compacted file");
      needed[k] = true;
    }
    // A slot no page needs any more gives its bitmap page to one that does.
    for (size_t k = 0; k < slots; ++k)
      if (!needed[k] && bitmapPages[k] != 0) spare.push_back(std::exchange(bitmapPages[k], 0));
    for (size_t k = 0; k < slots; ++k) {
      if (!needed[k] || bitmapPages[k] != 0) continue;
      if (!spare.empty()) {
        bitmapPages[k] = spare.back();
        spare.pop_back();
      } else {
        // A fresh page gets the usage-map type and marker; appendPage has already zeroed the rest.
        bitmapPages[k] = appendPage();
        PageImage& fresh = page(bitmapPages[k]);
        fresh[kPageTypeOffset] = kPageTypeUsageMap;
        fresh[kPageMarkerOffset] = kPageMarker;
      }
    }
    // Spare bitmap pages go back into empty slots, so none is left unowned.
    for (size_t k = 0; k < slots && !spare.empty(); ++k)
      if (bitmapPages[k] == 0) {
        bitmapPages[k] = spare.back();
        spare.pop_back();
      }
    auto [image, start] = mapRow(map);
    uint8_t* row = image->data() + start;
    // Every slot is written, including zeros for slots with no bitmap page.
    for (size_t k = 0; k < slots; ++k) putU32(row + kUsageMapPagesOffset + kUsageMapPageNumberSize * k, bitmapPages[k]);
    for (uint32_t p : pages) {
      PageImage& bits = page(bitmapPages[p / perPage]);
      uint64_t bit = p % perPage;
      bits[kUsageMapPageBitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
    }
  }

  // A zero field means no pointer and is left as it is.
  void remapPointerField(std::vector<uint8_t>& def, size_t at, const char* what) {
    uint32_t raw = u32At(def, at, what);
    if (raw != 0) putU32(&def[at], moved(RowPointer::fromRaw(raw), what).raw());
  }

  void writeDefinition(size_t t) {
    const TablePlan& table = plan_.tables()[t];
    const std::vector<uint32_t>& chain = table.def.definitionPages;
    const std::string who = "the definition of table \"" + table.name + "\"";
    std::vector<uint8_t> def;
    for (size_t i = 0; i < chain.size(); ++i) {
      PageRef image = source_.get(chain[i]);
      // The chain is joined into one buffer: the first page whole, and each later page without its
      // header. Offsets into the definition then run straight across page boundaries.
      def.insert(def.end(), image->begin() + (i == 0 ? 0 : kTableDefPageHeaderSize), image->end());
    }
    // Counted afresh; the auto-number never falls below a number in use.
    putU32(&def[kTableDefRowCountOffset], static_cast<uint32_t>(table.liveRows));
    // The count is the number of rows carried over. The next auto-number is the larger of the
    // stored value and the highest number a kept row uses.
    putU32(&def[kTableDefAutoNumberOffset], std::max(table.def.nextAutoNumber, table.highestAutoNumber));
    remapPointerField(def, kTableDefOwnedPagesOffset, "a table's usage map pointer");
    remapPointerField(def, kTableDefFreeSpacePagesOffset, "a table's free-space map pointer");
    uint32_t realIndexes = u32At(def, kTableDefRealIndexCountOffset, "real index count");
    uint32_t indexes = u32At(def, kTableDefIndexCountOffset, "index count");
    uint16_t columns = u16At(def, kTableDefColumnCountOffset, "column count");
    // The number of real indexes must match what the plan read, because the root pages in
    // indexRoots_ are looked up by real-index position.
    if (realIndexes != table.def.realIndexes.size()) throw CompactError(who + " changed while it was read");
    // The fixed-size parts are skipped, then each column name: a length field followed by that
    // many bytes.
    size_t pos = kTableDefRealIndexSlotsOffset + size_t{realIndexes} * kRealIndexSlotSize + size_t{columns} * kColumnEntrySize;
    for (uint16_t c = 0; c < columns; ++c) pos += kNameLengthSize + size_t{u16At(def, pos, "column name length")};
    for (uint32_t r = 0; r < realIndexes; ++r, pos += kRealIndexEntrySize) {
      if (pos + kRealIndexEntrySize > def.size()) throw CompactError(who + " is cut short");
      remapPointerField(def, pos + kRealIndexEntryOwnedPagesOffset, "an index's usage map pointer");
      // Every real index gets the root written for it in writeIndexes.
      putU32(&def[pos + kRealIndexEntryRootPageOffset], indexRoots_.at(t).at(r));
    }
    for (uint32_t i = 0; i < indexes; ++i, pos += kLogicalIndexEntrySize) {
      uint32_t related = u32At(def, pos + kLogicalIndexEntryRelatedTablePageOffset, "related table");
      // A related table of 0 means the index relates to none. Any other value must be a table's
      // definition page.
      if (related == 0) continue;
      if (!plan_.isTableId(related))
        throw CompactError(who + ": index " + std::to_string(i) + " relates to page " + std::to_string(related) +
                           ", which holds no table");
      putU32(&def[pos + kLogicalIndexEntryRelatedTablePageOffset], moved(related, "a related table"));
    }
    for (uint32_t i = 0; i < indexes; ++i) pos += kNameLengthSize + size_t{u16At(def, pos, "index name length")};
    // Long-value map entries follow the index names until the column-number marker or the end of
    // the buffer.
    while (pos + kNameLengthSize <= def.size() && u16At(def, pos, "long value map column") != kNoColumnNumber) {
      remapPointerField(def, pos + kLongValueMapOwnedPagesOffset, "a long-value usage map pointer");
      remapPointerField(def, pos + kLongValueMapFreeSpacePagesOffset, "a long-value usage map pointer");
      pos += kLongValueMapEntrySize;
    }
    // Back onto the pages, each with its link to the next.
    for (size_t i = 0; i < chain.size(); ++i) {
      // Each chain page is rebuilt from the joined buffer. The first page takes the first
      // pageSize_ bytes, and page i takes its original header plus its own slice. With 4096-byte
      // pages and an 8-byte header, page 2's slice starts at byte 4096 + 4088 = 8184.
      PageImage image(pageSize_);
      if (i == 0) {
        std::copy(def.begin(), def.begin() + pageSize_, image.begin());
      } else {
        PageRef original = source_.get(chain[i]);
        std::copy(original->begin(), original->begin() + kTableDefPageHeaderSize, image.begin());
        size_t from = pageSize_ + (i - 1) * (pageSize_ - kTableDefPageHeaderSize);
        std::copy(def.begin() + ptrdiff_t(from), def.begin() + ptrdiff_t(from + pageSize_ - kTableDefPageHeaderSize),
                  image.begin() + kTableDefPageHeaderSize);
      }
      // Each page links to the next page's new number, and the last page gets 0.
      putU32(&image[kTableDefNextPageOffset], i + 1 < chain.size() ? moved(chain[i + 1], "a definition's next page") : 0);
      page(moved(chain[i], "a table definition")) = std::move(image);
    }
  }

  const Plan& plan_;
  Pager& source_;
  Pager& out_;
  uint32_t pageSize_;
  uint32_t next_;
  // Indexed by table, then by real index, with each list in allocation order (the root first). The
  // IndexPages maps read them.
  std::vector<std::vector<std::vector<uint32_t>>> indexPages_;
  std::vector<std::vector<uint32_t>> indexRoots_;
};

}  // namespace

// Kept pages, indexes, maps, definitions and the global map are written in that order by run(),
// which returns the output's page count.
uint32_t writeCompacted(const Plan& plan, Pager& source, Pager& out) { return Writer(plan, source, out).run(); }

}  // namespace jet::compaction
