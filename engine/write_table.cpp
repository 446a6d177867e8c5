/*
 * Inserts, updates and deletes a table's rows, long values, index entries and counters, all
 * through the Pager's open transaction. A row is first serialized by encodeRow (long values are
 * stored by encodeLongValue), then placed on a data page by placeRow, then entered in each index
 * tree, and finally the counters are written by writeCounters. Updates and deletes start from
 * rowBytesAt, which follows an overflow pointer to the row's real bytes. rowCount_, autoNumber_
 * and indexRowCounts_ are held in memory and copied to the definition page after each change. A
 * bulk load (insertWithoutIndexes) leaves the indexes untouched, so it must be followed by
 * buildIndexes.
 */
#include "engine/write_table.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/global_usage_map.h"
#include "engine/long_value.h"
#include "engine/text.h"
#include "engine/usage_map.h"
#include "engine/write_space.h"

namespace jet {
namespace {

// A page stays in the free-space map while it can take a small row.
constexpr size_t kFreeSpaceThreshold = 64;
// Compressed text only up to this many characters (longer memo values must be
// stored plain).
constexpr size_t kMaxCompressedChars = 1024;
// Bytes of one part of a chained long value: a whole row less its pointer.
constexpr size_t kChainPartSize = kMaxRowSize - kLongValueChainLinkSize;

// True only for a compressed-Unicode column with 1 to 1024 code units that all lie in 1..0xFF. So
// "abc" and "é" (0xE9) qualify, while "€" (0x20AC) or any text holding a NUL code unit is stored
// plain.
bool compressible(const Column& col, const std::u16string& text) {
  if (!col.compressedUnicode() || text.empty() || text.size() > kMaxCompressedChars) return false;
  for (char16_t c : text)
    if (c == 0 || c > 0xFF) return false;
  return true;
}

// Writes the low word first, then the high word. For 0x0000000100000002, the 2 goes at p and the 1
// at p+4.
void put64(uint8_t* p, uint64_t v) {
  putU32(p, uint32_t(v));
  putU32(p + 4, uint32_t(v >> 32));
}

std::string describe(const Column& c) { return "column \"" + c.name + "\""; }

// replaceRow() for a change that must not be skipped. A removed row or a
// pointer in place of a row never needs more room than the page has, so a
// page that refuses one is damaged (its rows claim more bytes than it holds):
// the change stops there and its transaction is rolled back, rather than
// going on with this row left as it was.
void replaceRowOrThrow(PageImage& page, uint32_t number, uint16_t slot, ByteSpan row, uint16_t flags,
                       const std::string& table) {
  if (!replaceRow(page, slot, row, flags))
    throw FormatError("page " + std::to_string(number) + " of table \"" + table +
                      "\" is damaged: its rows take more room than the page has, so row " + std::to_string(slot) +
                      " cannot be changed");
}

// A bool counts as 0 or 1. A double is refused here, even when it holds a whole value.
int64_t asWhole(const Column& c, const Value& v) {
  if (auto i = std::get_if<int64_t>(&v)) return *i;
  if (auto b = std::get_if<bool>(&v)) return *b;
  throw ValueError(describe(c) + " takes a whole number");
}

// A DateTime is taken as its day count, so Double and DateTime columns share one encoding.
double asDouble(const Column& c, const Value& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<int64_t>(&v)) return double(*i);
  if (auto t = std::get_if<DateTime>(&v)) return t->days;
  throw ValueError(describe(c) + " takes a number");
}

// Both bounds are inclusive: with lo 0 and hi 255, 255 passes and 256 throws.
void checkRange(const Column& c, int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi)
    throw ValueError(describe(c) + ": " + std::to_string(v) + " lies outside " + std::to_string(lo) +
                     ".." + std::to_string(hi));
}

}  // namespace

// The counters are copied into members so that each write can update them without rereading the
// definition page. The given name replaces the name read from the page.
TableWriter::TableWriter(Pager& pager, uint32_t definitionPage, std::string name)
    : pager_(pager), def_(readTableDef(pager, definitionPage)) {
  def_.name = std::move(name);
  rowCount_ = def_.rowCount;
  autoNumber_ = def_.nextAutoNumber;
  for (const RealIndex& r : def_.realIndexes) indexRowCounts_.push_back(r.rowCount);
}

// Prefers the name of a logical index built on this real index. Without one, the index's number is
// shown.
std::string TableWriter::indexName(size_t realIndex) const {
  for (const Index& i : def_.indexes)
    if (i.realIndex == def_.realIndexes[realIndex].number) return "\"" + i.name + "\"";
  return "number " + std::to_string(def_.realIndexes[realIndex].number);
}

// Called before any public change, so an unsupported index stops the call before any page is
// modified.
void TableWriter::requireWritable() const {
  for (size_t i = 0; i < def_.realIndexes.size(); ++i)
    if (!indexSupported(def_, def_.realIndexes[i]))
      throw ReadOnlyTableError("table \"" + def_.name + "\" can only be read: its index " + indexName(i) +
                               " orders text (or another kind of value) by Jet's collation, which this "
                               "engine cannot keep in order");
}

// The first long-value map of the column that records owned pages. nullptr means the column's
// pages go into no column usage map.
const LongValueMaps* TableWriter::mapsFor(const Column& col) const {
  for (const LongValueMaps& m : def_.longValueMaps)
    if (m.columnNumber == col.number && !m.ownedPages.isNone()) return &m;
  return nullptr;
}

// The allocator captures the owned-pages pointer by value. Each leaf page the tree allocates is
// recorded in the index's usage map, when the index has one.
IndexTree TableWriter::treeFor(size_t realIndex) {
  RowPointer owned = def_.realIndexes[realIndex].ownedPages;
  return IndexTree(pager_, def_.page, def_.realIndexes[realIndex].rootPage, [this, owned]() {
    uint32_t page = allocatePage(pager_, kPageTypeIndexLeaf);
    if (!owned.isNone()) UsageMapEditor(pager_, owned).add(page);
    return page;
  });
}

// Entry i belongs to realIndexes[i], the same order used by treeFor(i) and indexRowCounts_[i].
std::vector<IndexEntry> TableWriter::entriesFor(const std::vector<Value>& row, RowLocation where) {
  std::vector<IndexEntry> out;
  for (const RealIndex& r : def_.realIndexes) out.push_back(makeIndexEntry(encodeIndexKey(def_, r, row), where));
  return out;
}

// Copies the in-memory counters to the definition page. The row count of an index slot whose 4
// bytes would run past the page end is not written.
void TableWriter::writeCounters() {
  PageImage& p = pager_.modify(def_.page);
  putU32(&p[kTableDefRowCountOffset], rowCount_);
  putU32(&p[kTableDefAutoNumberOffset], autoNumber_);
  for (size_t i = 0; i < indexRowCounts_.size(); ++i) {
    size_t at = kTableDefRealIndexSlotsOffset + kRealIndexSlotSize * i + kRealIndexSlotRowCountOffset;
    if (at + sizeof(uint32_t) <= p.size()) putU32(&p[at], indexRowCounts_[i]);
  }
}

// A fresh page is empty, so it goes into the free-space map as well as the owned map.
uint32_t TableWriter::newDataPage() {
  uint32_t page = allocatePage(pager_, kPageTypeData);
  initDataPage(pager_.modify(page), def_.page);
  UsageMapEditor(pager_, def_.ownedPages).add(page);
  UsageMapEditor(pager_, def_.freeSpacePages).add(page);
  return page;
}

// A page stays listed while it has at least 64 free bytes: 64 keeps it, 63 removes it. lvMaps
// selects a long-value column's free-space map instead of the table's, and a map that is none
// leaves nothing to update.
void TableWriter::noteFreeSpace(uint32_t page, const LongValueMaps* lvMaps) {
  RowPointer map = lvMaps ? lvMaps->freeSpacePages : def_.freeSpacePages;
  if (map.isNone()) return;
  UsageMapEditor editor(pager_, map);
  if (dataPageFree(*pager_.get(page)) >= kFreeSpaceThreshold) editor.add(page);
  else editor.remove(page);
}

// candidates == 0 selects bulk mode. Otherwise up to `candidates` of the highest pages in the
// free-space map are tried, and a new page is added if none fits. avoidPage excludes a page the
// caller has just found full.
RowLocation TableWriter::placeRow(const Bytes& row, uint16_t flags, uint32_t avoidPage, size_t candidates) {
  if (row.size() > kMaxRowSize)
    throw ValueError("a row of table \"" + def_.name + "\" would take " + std::to_string(row.size()) +
                     " bytes, more than the " + std::to_string(kMaxRowSize) + " a page holds");
  uint32_t target = 0;
  if (candidates == 0) {  // bulk load: the page last filled, else a new one
    // Only the first bulk row consults the free-space map. Later rows stay on bulkPage_ until one
    // no longer fits, and then a new page starts, so earlier pages are never revisited.
    if (bulkPage_ == 0) {  // start on the table's last page with room, if any
      std::vector<uint32_t> last = UsageMapEditor(pager_, def_.freeSpacePages).highest(1);
      if (!last.empty()) {
        PageRef p = pager_.get(last[0]);
        // The map's entry is used only if it really is a data page owned by this table.
        if ((*p)[kPageTypeOffset] == kPageTypeData && u32At(*p, kDataPageOwnerOffset, "data page owner") == def_.page)
          bulkPage_ = last[0];
      }
    }
    if (bulkPage_ && rowFits(*pager_.get(bulkPage_), row.size())) target = bulkPage_;
    else target = bulkPage_ = newDataPage();
    uint16_t slot = appendRow(pager_.modify(target), row, flags);
    noteFreeSpace(target, nullptr);
    return {target, slot};
  }
  // Only the highest pages are tried, so a lower page with room can be passed over and a new page
  // added instead.
  for (uint32_t candidate : UsageMapEditor(pager_, def_.freeSpacePages).highest(candidates)) {
    if (candidate == avoidPage) continue;
    PageRef p = pager_.get(candidate);
    // A listed page that is not a data page of this table is skipped rather than written.
    if ((*p)[kPageTypeOffset] != kPageTypeData || u32At(*p, kDataPageOwnerOffset, "data page owner") != def_.page)
      continue;
    if (rowFits(*p, row.size())) {
      target = candidate;
      break;
    }
  }
  if (target == 0) target = newDataPage();
  uint16_t slot = appendRow(pager_.modify(target), row, flags);
  noteFreeSpace(target, nullptr);
  return {target, slot};
}

// Looks for an LVAL page with room among the 4 highest pages of the column's free-space map.
// Otherwise it adds a page that is typed as a data page but laid out as an LVAL page. The row
// pointer keeps the slot in 8 bits.
RowPointer TableWriter::storeLongValueRow(const Column& col, ByteSpan data) {
  const LongValueMaps* maps = mapsFor(col);
  uint32_t target = 0;
  if (maps && !maps->freeSpacePages.isNone()) {
    for (uint32_t candidate : UsageMapEditor(pager_, maps->freeSpacePages).highest(4)) {
      PageRef p = pager_.get(candidate);
      if (!isLongValuePage(*p)) continue;
      if (rowFits(*p, data.size())) {
        target = candidate;
        break;
      }
    }
  }
  if (target == 0) {
    target = allocatePage(pager_, kPageTypeData);
    initLongValuePage(pager_.modify(target));
    if (maps) UsageMapEditor(pager_, maps->ownedPages).add(target);
  }
  uint16_t slot = appendRow(pager_.modify(target), data, 0);
  noteFreeSpace(target, maps);
  return {target, uint8_t(slot)};
}

// Builds the reference that goes in the row, in one of three forms. Data of up to kInlineLongValue
// bytes follows the reference in the row itself. Data of up to kMaxRowSize bytes is stored as one
// row elsewhere. Anything longer becomes a chain of rows. The length word carries the form's flag
// bits.
Bytes TableWriter::encodeLongValue(const Column& col, const Value& v) {
  Bytes data;
  if (col.type() == ColumnType::Memo) {
    auto text = std::get_if<std::u16string>(&v);
    if (!text) throw ValueError(describe(col) + " takes text");
    data = encodeText(*text, compressible(col, *text));
  } else {
    auto bytes = std::get_if<Bytes>(&v);
    if (!bytes) throw ValueError(describe(col) + " takes binary data");
    data = *bytes;
  }
  // The flags share the length word, so the length must fit inside kLongValueLengthMask.
  if (data.size() > kLongValueLengthMask) throw ValueError(describe(col) + ": the value is too long");
  Bytes ref(kLongValueReferenceSize, 0);
  uint32_t length = uint32_t(data.size());
  if (data.size() <= kInlineLongValue) {
    putU32(ref.data() + kLongValueLengthOffset, length | kLongValueInline);
    ref.insert(ref.end(), data.begin(), data.end());
    return ref;
  }
  if (data.size() <= kMaxRowSize) {
    RowPointer at = storeLongValueRow(col, data);
    putU32(ref.data() + kLongValueLengthOffset, length | kLongValueSinglePage);
    putU32(ref.data() + kLongValuePointerOffset, at.raw());
    return ref;
  }
  // A chain, written from its end so every part knows the next one.
  const LongValueMaps* maps = mapsFor(col);
  RowPointer next;
  // Rounds up. With P = kChainPartSize, a value of 2P+10 bytes gives 3 parts. Part 2 (10 bytes) is
  // written first with an empty link, then parts 1 and 0 (P bytes each), each linking to the part
  // written before it.
  size_t parts = (data.size() + kChainPartSize - 1) / kChainPartSize;
  for (size_t i = parts; i-- > 0;) {
    size_t from = i * kChainPartSize;
    size_t n = std::min(kChainPartSize, data.size() - from);
    Bytes part(kLongValueChainLinkSize, 0);
    putU32(part.data(), next.raw());
    part.insert(part.end(), data.begin() + from, data.begin() + from + n);
    // Every chain part gets a new page of its own. The free-space map is not consulted here.
    uint32_t page = allocatePage(pager_, kPageTypeData);
    PageImage& p = pager_.modify(page);
    initLongValuePage(p);
    if (maps) UsageMapEditor(pager_, maps->ownedPages).add(page);
    uint16_t slot = appendRow(p, part, 0);
    next = RowPointer{page, uint8_t(slot)};
  }
  // No flag bit is set, which marks the chain form. The pointer names part 0, the last one
  // written.
  putU32(ref.data() + kLongValueLengthOffset, length);
  putU32(ref.data() + kLongValuePointerOffset, next.raw());
  return ref;
}

// The row layout is: column count (u16), fixed area, variable data, end-of-data offset, variable
// offsets in reverse order, variable count (u16), then the null mask. The count and slot total are
// raised to cover the highest column number and varIndex, so no column falls outside the row.
Bytes TableWriter::encodeRow(const std::vector<Value>& row) {
  if (row.size() != def_.columns.size())
    throw ValueError("table \"" + def_.name + "\" has " + std::to_string(def_.columns.size()) +
                     " columns, but a row of " + std::to_string(row.size()) + " values was given");
  uint16_t columnCount = def_.maxColumns;
  for (const Column& c : def_.columns) columnCount = std::max<uint16_t>(columnCount, c.number + 1);
  size_t fixedSize = 0;
  uint16_t varSlots = def_.varColumnCount;
  for (const Column& c : def_.columns) {
    // The fixed area reaches to the end of the furthest fixed column. Yes/no columns live only in
    // the mask and take no bytes.
    if (c.fixedLength() && !c.inNullMaskOnly()) fixedSize = std::max<size_t>(fixedSize, c.fixedOffset + c.size);
    if (!c.fixedLength()) varSlots = std::max<uint16_t>(varSlots, c.varIndex + 1);
  }
  Bytes out(kRowFixedAreaOffset + fixedSize, 0);
  putU16(out.data(), columnCount);
  // One bit per column number, e.g. column 10 is byte 1, bit 2. A set bit means a value is
  // present; for a yes/no column it means yes.
  std::vector<uint8_t> mask((columnCount + 7) / 8, 0);
  auto present = [&](const Column& c) { mask[c.number / 8] |= uint8_t(1u << (c.number % 8)); };
  std::vector<Bytes> var(varSlots);
  std::vector<bool> varPresent(varSlots, false);

  for (size_t i = 0; i < def_.columns.size(); ++i) {
    const Column& c = def_.columns[i];
    const Value& v = row[i];
    if (c.inNullMaskOnly()) {
      if (isNull(v)) continue;
      auto b = std::get_if<bool>(&v);
      if (!b && !std::holds_alternative<int64_t>(v)) throw ValueError(describe(c) + " takes yes or no");
      // A yes/no value is only this bit: true sets it, while false and null both leave it clear.
      if (b ? *b : std::get<int64_t>(v) != 0) present(c);
      continue;
    }
    // Flag 0x02 is Jet's "updatable", not "required" (which lives in the
    // column's properties), so a null is always stored as asked.
    if (isNull(v)) continue;
    present(c);
    if (c.fixedLength()) {
      uint8_t* at = out.data() + kRowFixedAreaOffset + c.fixedOffset;
      switch (c.type()) {
        case ColumnType::Byte: {
          int64_t x = asWhole(c, v);
          checkRange(c, x, 0, 255);
          at[0] = uint8_t(x);
          break;
        }
        case ColumnType::Integer: {
          int64_t x = asWhole(c, v);
          // The range is checked before the value is narrowed, so -40000 throws instead of
          // wrapping.
          checkRange(c, x, INT16_MIN, INT16_MAX);
          putU16(at, uint16_t(int16_t(x)));
          break;
        }
        case ColumnType::Long: {
          int64_t x = asWhole(c, v);
          checkRange(c, x, INT32_MIN, INT32_MAX);
          putU32(at, uint32_t(int32_t(x)));
          break;
        }
        case ColumnType::Float: {
          // Narrowed to single precision, so digits beyond float precision are lost.
          float f = float(asDouble(c, v));
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          putU32(at, bits);
          break;
        }
        case ColumnType::Double:
        case ColumnType::DateTime: {
          double d = asDouble(c, v);
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          put64(at, bits);
          break;
        }
        case ColumnType::Currency: {
          auto d = std::get_if<Decimal>(&v);
          if (!d || d->scale != 4) throw ValueError(describe(c) + " takes a currency amount (4 decimals)");
          // Stored as a whole count of 1/10000 units. For example, -12.3400 has magnitude 123400
          // and is written as -123400.
          int64_t x = int64_t(d->magnitude) * (d->negative ? -1 : 1);
          put64(at, uint64_t(x));
          break;
        }
        case ColumnType::RepId: {
          auto g = std::get_if<Guid>(&v);
          if (!g) throw ValueError(describe(c) + " takes a GUID");
          std::memcpy(at, g->bytes.data(), 16);
          break;
        }
        default:
          throw ValueError(describe(c) + " has a type this engine does not write");
      }
      continue;
    }
    Bytes data;
    switch (c.type()) {
      case ColumnType::Text: {
        auto t = std::get_if<std::u16string>(&v);
        if (!t) throw ValueError(describe(c) + " takes text");
        // c.size counts bytes, two per UTF-16 code unit, so a size of 100 allows 50 units. The
        // check uses the uncompressed length even when the text will be compressed.
        if (t->size() * 2 > c.size)
          throw ValueError(describe(c) + " holds at most " + std::to_string(c.size / 2) +
                           " UTF-16 code units (characters outside the Basic Multilingual Plane count as 2); " +
                           std::to_string(t->size()) + " were given");
        data = encodeText(*t, compressible(c, *t));
        break;
      }
      case ColumnType::Binary: {
        auto b = std::get_if<Bytes>(&v);
        if (!b) throw ValueError(describe(c) + " takes binary data");
        if (b->size() > c.size) throw ValueError(describe(c) + ": the value is too long");
        data = *b;
        break;
      }
      case ColumnType::Memo:
      case ColumnType::Ole:
        data = encodeLongValue(c, v);
        break;
      default:
        throw ValueError(describe(c) + " has a type this engine does not write");
    }
    // A variable column left null keeps an empty slot, so its offset equals the next slot's.
    var[c.varIndex] = std::move(data);
    varPresent[c.varIndex] = true;
  }

  // Offsets are taken while the data is appended. Two slots of 3 and 0 bytes starting at offset 10
  // give offsets 10 and 13 and end 13, so the trailer reads 13, 13, 10, 2 before the mask.
  if (varSlots > 0) {
    std::vector<uint16_t> offsets;
    for (size_t s = 0; s < varSlots; ++s) {
      offsets.push_back(uint16_t(out.size()));
      out.insert(out.end(), var[s].begin(), var[s].end());
    }
    uint16_t eod = uint16_t(out.size());
    uint8_t two[2];
    putU16(two, eod);
    out.insert(out.end(), two, two + 2);
    for (size_t s = varSlots; s-- > 0;) {
      putU16(two, offsets[s]);
      out.insert(out.end(), two, two + 2);
    }
    putU16(two, varSlots);
    out.insert(out.end(), two, two + 2);
  }
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

// Checks that the slot is a live row of this table. If it is an overflow pointer, the 4-byte
// pointer is followed, and the target's bytes and location are returned through dataAt. Otherwise
// dataAt is the location given.
Bytes TableWriter::rowBytesAt(RowLocation where, RowLocation* dataAt) {
  PageRef page = pager_.get(where.page);
  DataPage dp(*page, where.page);
  if ((*page)[kPageTypeOffset] != kPageTypeData || dp.owner() != def_.page)
    throw FormatError("page " + std::to_string(where.page) + " holds no rows of table \"" + def_.name + "\"");
  RowSlot s = dp.slot(where.slot);
  if (!s.live()) throw FormatError("row " + std::to_string(where.slot) + " of page " + std::to_string(where.page) +
                                   " is not a live row of table \"" + def_.name + "\"");
  *dataAt = where;
  ByteSpan b = dp.rowBytes(s);
  if (s.overflow()) {
    RowPointer p = RowPointer::fromRaw(u32At(b, 0, "overflow pointer"));
    PinnedRow target = readRowAt(pager_, p, "overflow pointer");
    *dataAt = {p.page, p.row};
    return Bytes(target.bytes.begin(), target.bytes.end());
  }
  return Bytes(b.begin(), b.end());
}

std::vector<Value> TableWriter::read(RowLocation where) {
  RowLocation dataAt;
  Bytes bytes = rowBytesAt(where, &dataAt);
  // Decoded at the original location even when the bytes came from a pointer's target.
  RowView view(def_, bytes, where, pager_);
  std::vector<Value> out;
  for (size_t i = 0; i < def_.columns.size(); ++i) out.push_back(view.value(i));
  return out;
}

void TableWriter::freeLongValue(ByteSpan ref) {
  // The whole chain is walked before any part is freed: a damaged one stops
  // the write before it could free a row that belongs to another value.
  std::vector<RowPointer> parts;
  DirectPages pages(pager_);
  followLongValueStrict(pages, ref, [&](const LongValuePart& part) {
    // Inline values have no row to free.
    if (!part.at.isNone()) parts.push_back(part.at);  // none: inline
    return true;
  });
  for (RowPointer at : parts) {
    PageImage& p = pager_.modify(at.page);
    replaceRowOrThrow(p, at.page, at.row, {}, kRowFlagNotLive | kRowFlagOverflow, def_.name);
    const LongValueMaps* maps = nullptr;
    for (const LongValueMaps& m : def_.longValueMaps)
      if (!m.freeSpacePages.isNone() && UsageMapEditor(pager_, m.ownedPages).contains(at.page)) maps = &m;
    if (maps) noteFreeSpace(at.page, maps);
  }
}

// Decodes the row without a location. Null long-value columns are skipped, and every other
// long-value reference is freed.
void TableWriter::freeLongValues(const Bytes& row) {
  RowView view(def_, row, {}, pager_);
  for (size_t i = 0; i < def_.columns.size(); ++i)
    if (def_.columns[i].isLongValue() && !view.isNull(i)) freeLongValue(view.rawBytes(i));
}

RowLocation TableWriter::insert(std::vector<Value>& row) {
  requireWritable();
  return insertRow(row, true);
}

// Skips requireWritable and every index tree. For each index, the new row's entry is appended to
// (*entries)[i] for a later buildIndexes, and indexRowCounts_ is only set there.
RowLocation TableWriter::insertWithoutIndexes(std::vector<Value>& row,
                                              std::vector<std::vector<IndexEntry>>* entries) {
  RowLocation at = insertRow(row, false);
  if (entries) {
    entries->resize(def_.realIndexes.size());
    for (size_t i = 0; i < def_.realIndexes.size(); ++i)
      (*entries)[i].push_back(makeIndexEntry(encodeIndexKey(def_, def_.realIndexes[i], row), at));
  }
  return at;
}

RowLocation TableWriter::insertRow(std::vector<Value>& row, bool maintainIndexes) {
  if (row.size() != def_.columns.size())
    throw ValueError("table \"" + def_.name + "\" has " + std::to_string(def_.columns.size()) +
                     " columns, but a row of " + std::to_string(row.size()) + " values was given");
  // The row is taken by reference: an auto-number assigned here is written back into the caller's
  // values, and the index entries are built from those values.
  for (size_t i = 0; i < def_.columns.size(); ++i) {
    const Column& c = def_.columns[i];
    if (!c.autoLong()) continue;
    if (isNull(row[i])) {
      // Stops before the increment could pass INT32_MAX, the largest value a Long column holds.
      if (autoNumber_ >= uint32_t(INT32_MAX))
        throw ValueError("the auto-number of table \"" + def_.name + "\" is exhausted");
      row[i] = int64_t(++autoNumber_);
    } else {
      // A given number must lie in 1..INT32_MAX and only raises the counter. With the counter at
      // 5, giving 9 sets it to 9 and the next null gets 10, while giving 3 leaves it at 5.
      int64_t given = asWhole(c, row[i]);
      checkRange(c, given, 1, INT32_MAX);
      autoNumber_ = std::max<uint32_t>(autoNumber_, uint32_t(given));
    }
  }
  Bytes bytes = encodeRow(row);
  // A bulk load appends, so rows keep their order on the pages.
  RowLocation at = placeRow(bytes, 0, 0, maintainIndexes ? 4 : 0);
  std::vector<IndexEntry> entries = maintainIndexes ? entriesFor(row, at) : std::vector<IndexEntry>{};
  for (size_t i = 0; i < entries.size(); ++i) {
    // An index's count is raised only after its tree accepted the entry.
    IndexTree tree = treeFor(i);
    tree.insert(entries[i], def_.realIndexes[i].unique(), indexName(i));
    ++indexRowCounts_[i];
  }
  ++rowCount_;
  // Counters are written after every row, so the definition page always matches the in-memory
  // state.
  writeCounters();
  return at;
}

// Replaces a row's values while keeping its location, which is the slot the index entries name.
void TableWriter::update(RowLocation where, const std::vector<Value>& row) {
  requireWritable();
  RowLocation dataAt;
  Bytes old = rowBytesAt(where, &dataAt);
  std::vector<Value> oldValues = read(where);
  // row.at(i) throws on a row shorter than the table. A longer row is refused later by encodeRow.
  for (size_t i = 0; i < def_.columns.size(); ++i)
    if (def_.columns[i].autoLong() && row.at(i) != oldValues[i])
      throw ValueError(describe(def_.columns[i]) + " is an auto-number and cannot be changed");
  // Old long values go first, so their space can take the new ones.
  freeLongValues(old);
  Bytes bytes = encodeRow(row);
  bool moved = !(dataAt == where);
  if (!moved) {
    // When the slot itself lacks room, the new bytes go elsewhere as a not-live row and the slot
    // becomes a pointer to them. forEachLiveRow then reports the row once, at its original slot.
    if (!replaceRow(pager_.modify(where.page), where.slot, bytes, 0)) {
      RowLocation target = placeRow(bytes, kRowFlagNotLive, where.page, 4);
      Bytes pointer(kRowPointerSize);
      putU32(pointer.data(), RowPointer{target.page, uint8_t(target.slot)}.raw());
      replaceRowOrThrow(pager_.modify(where.page), where.page, where.slot, pointer, kRowFlagOverflow, def_.name);
    }
  } else if (!replaceRow(pager_.modify(dataAt.page), dataAt.slot, bytes, kRowFlagNotLive)) {
    replaceRowOrThrow(pager_.modify(dataAt.page), dataAt.page, dataAt.slot, {}, kRowFlagNotLive | kRowFlagOverflow,
                      def_.name);
    noteFreeSpace(dataAt.page, nullptr);
    RowLocation target = placeRow(bytes, kRowFlagNotLive, dataAt.page, 4);
    Bytes pointer(kRowPointerSize);
    putU32(pointer.data(), RowPointer{target.page, uint8_t(target.slot)}.raw());
    replaceRowOrThrow(pager_.modify(where.page), where.page, where.slot, pointer, kRowFlagOverflow, def_.name);
  }
  noteFreeSpace(where.page, nullptr);
  if (moved) noteFreeSpace(dataAt.page, nullptr);
  // Both sets of entries name `where`, so an index changes only when its key changes. A move alone
  // leaves the trees as they were, and the row counts do not change.
  std::vector<IndexEntry> before = entriesFor(oldValues, where), after = entriesFor(row, where);
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    IndexTree tree = treeFor(i);
    tree.remove(before[i]);
    tree.insert(after[i], def_.realIndexes[i].unique(), indexName(i));
  }
}

void TableWriter::remove(RowLocation where) {
  requireWritable();
  RowLocation dataAt;
  Bytes old = rowBytesAt(where, &dataAt);
  std::vector<Value> oldValues = read(where);
  // The row itself goes first: on a damaged page that is the step that fails,
  // before its long values or index entries are touched.
  if (!(dataAt == where)) {
    replaceRowOrThrow(pager_.modify(dataAt.page), dataAt.page, dataAt.slot, {}, kRowFlagNotLive | kRowFlagOverflow,
                      def_.name);
    noteFreeSpace(dataAt.page, nullptr);
  }
  replaceRowOrThrow(pager_.modify(where.page), where.page, where.slot, {}, kRowFlagNotLive | kRowFlagOverflow,
                    def_.name);
  noteFreeSpace(where.page, nullptr);
  freeLongValues(old);
  std::vector<IndexEntry> entries = entriesFor(oldValues, where);
  for (size_t i = 0; i < entries.size(); ++i) {
    // A count drops only when the tree held the entry, and never below zero.
    if (treeFor(i).remove(entries[i]) && indexRowCounts_[i] > 0) --indexRowCounts_[i];
  }
  if (rowCount_ > 0) --rowCount_;
  writeCounters();
}

// Empties the table in place: the data pages stay owned by the table and return to its free-space
// map, while index pages are released to the free-page map.
void TableWriter::removeAll() {
  requireWritable();
  const std::vector<uint32_t> pages = readUsageMap(pager_, def_.ownedPages);
  auto ownPage = [&](const PageRef& ref) {
    return (*ref)[kPageTypeOffset] == kPageTypeData &&
           u32At(*ref, kDataPageOwnerOffset, "data page owner") == def_.page;
  };
  // The targets live pointers name: only those hold a live row's data. A
  // target no live pointer names is a deleted row (another writer deletes a
  // moved row by flagging its pointer alone), whose values may be gone.
  std::set<std::pair<uint32_t, uint16_t>> liveTargets;
  for (uint32_t page : pages) {
    PageRef ref = pager_.get(page);
    if (!ownPage(ref)) continue;
    DataPage dp(*ref, page);
    // Only live pointers matter here, so deleted pointers do not keep their old targets counted as
    // data.
    for (uint16_t s = 0; s < dp.rowCount(); ++s) {
      RowSlot slot = dp.slot(s);
      if (!slot.live() || !slot.overflow()) continue;
      RowPointer target = RowPointer::fromRaw(u32At(dp.rowBytes(slot), 0, "overflow pointer"));
      liveTargets.insert({target.page, target.row});
    }
  }
  for (uint32_t page : pages) {
    PageRef ref = pager_.get(page);
    if (!ownPage(ref)) continue;
    DataPage dp(*ref, page);
    std::vector<Bytes> rows;
    for (uint16_t s = 0; s < dp.rowCount(); ++s) {
      RowSlot slot = dp.slot(s);
      // Live rows and the targets of live pointers hold data (and long
      // values).
      if (slot.overflow()) continue;
      // A not-live slot holds data only when a live pointer names it, so only then are its long
      // values freed.
      if (!slot.live() && !liveTargets.count({page, s})) continue;
      ByteSpan b = dp.rowBytes(slot);
      rows.emplace_back(b.begin(), b.end());
    }
    // The slot count is read before the read handle is dropped, because the page is then modified
    // through pager_.modify.
    uint16_t count = dp.rowCount();
    ref.reset();
    for (const Bytes& r : rows) freeLongValues(r);
    PageImage& p = pager_.modify(page);
    // Clears every slot, pointers and already deleted ones included, which zeroes the bytes of all
    // rows on the page.
    for (uint16_t s = 0; s < count; ++s)
      replaceRowOrThrow(p, page, s, {}, kRowFlagNotLive | kRowFlagOverflow, def_.name);
    noteFreeSpace(page, nullptr);
  }
  for (size_t i = 0; i < def_.realIndexes.size(); ++i) {
    IndexTree tree = treeFor(i);
    // Each freed index page is removed from the index's usage map and marked free in the
    // database's free-page map.
    for (uint32_t freed : tree.clear()) {
      if (!def_.realIndexes[i].ownedPages.isNone())
        UsageMapEditor(pager_, def_.realIndexes[i].ownedPages).remove(freed);
      markPageFree(pager_, freed);
    }
    indexRowCounts_[i] = 0;
  }
  rowCount_ = 0;
  writeCounters();
}

// Gathers one entry per live row for each index and builds every tree from scratch. keyOf, when
// set, supplies the keys in place of encodeIndexKey.
void TableWriter::buildIndexes(const KeyFunction& keyOf) {
  std::vector<std::vector<IndexEntry>> entries(def_.realIndexes.size());
  forEachLiveRow([&](RowLocation at) {
    std::vector<Value> row = read(at);
    for (size_t i = 0; i < def_.realIndexes.size(); ++i) {
      std::vector<uint8_t> key = keyOf ? keyOf(i, row) : encodeIndexKey(def_, def_.realIndexes[i], row);
      entries[i].push_back(makeIndexEntry(std::move(key), at));
    }
    return true;
  });
  buildIndexes(entries);
}

// The resize gives each index a list even when no rows were collected, so an empty table gets
// empty trees.
void TableWriter::buildIndexes(std::vector<std::vector<IndexEntry>>& entries) {
  entries.resize(def_.realIndexes.size());
  for (size_t i = 0; i < def_.realIndexes.size(); ++i) {
    // After sorting, equal keys are adjacent, so one pass finds any duplicate in a unique index.
    // It is found before that index's tree is built.
    std::sort(entries[i].begin(), entries[i].end());
    if (def_.realIndexes[i].unique())
      for (size_t k = 1; k < entries[i].size(); ++k)
        if (sameKey(entries[i][k - 1], entries[i][k]))
          throw DuplicateKeyError("the unique index " + indexName(i) +
                                  " would hold one value twice; no row was written");
    RowPointer owned = def_.realIndexes[i].ownedPages;
    buildIndexTree(pager_, def_.page, entries[i], def_.realIndexes[i].rootPage, [this, owned]() {
      uint32_t page = allocatePage(pager_, kPageTypeIndexLeaf);
      if (!owned.isNone()) UsageMapEditor(pager_, owned).add(page);
      return page;
    });
    // Each count is set to the number of entries, replacing whatever was counted before.
    indexRowCounts_[i] = uint32_t(entries[i].size());
  }
  writeCounters();
}

void TableWriter::insertMany(const RowSource& nextRow) {
  requireWritable();
  // The visitor stops at the first live row, so the call returns true only when no live row
  // exists.
  bool empty = forEachLiveRow([](RowLocation) { return false; });
  for (size_t i = 0; empty && i < def_.realIndexes.size(); ++i) empty = treeFor(i).empty();
  // A table that already holds rows or index entries gets per-row inserts with immediate index
  // checks. spillWhenLarge runs after every row.
  if (!empty) {
    while (std::vector<Value>* row = nextRow()) {
      insertRow(*row, true);
      pager_.spillWhenLarge();
    }
    return;
  }
  // Into an empty table the rows are appended and each index is built once
  // from all of them, rather than descending its tree for every row.
  std::vector<std::vector<IndexEntry>> entries;
  while (std::vector<Value>* row = nextRow()) {
    insertWithoutIndexes(*row, &entries);
    pager_.spillWhenLarge();
  }
  buildIndexes(entries);
}

// Each row is handed over by pointer, so auto-numbers assigned during the load are written back
// into `rows`.
void TableWriter::insertMany(std::vector<std::vector<Value>>& rows) {
  size_t next = 0;
  insertMany([&]() { return next < rows.size() ? &rows[next++] : nullptr; });
}

// Sets the counter with no range check and writes it at once. The next null auto-number then gets
// last + 1.
void TableWriter::setAutoNumber(uint32_t last) {
  autoNumber_ = last;
  writeCounters();
}

std::optional<RowLocation> TableWriter::findByNumber(size_t column, int32_t number) {
  const Column& c = def_.columns.at(column);
  // Only a single-column ascending index on a Long column can be searched by encodeLongKey. The
  // first such index is used.
  for (size_t i = 0; i < def_.realIndexes.size(); ++i) {
    const RealIndex& r = def_.realIndexes[i];
    if (r.columns.size() == 1 && r.columns[0].columnNumber == c.number && r.columns[0].ascending &&
        c.type() == ColumnType::Long)
      return treeFor(i).find(encodeLongKey(number));
  }
  // No index on the column: look at every row.
  std::optional<RowLocation> found;
  // The visitor returns false once a match is found, which stops the scan at the first row equal
  // to `number`.
  forEachLiveRow([&](RowLocation at) {
    std::vector<Value> v = read(at);
    if (auto n = std::get_if<int64_t>(&v[column]); n && *n == number) found = at;
    return !found;
  });
  return found;
}

// Visits live slots in the owned map's page order, skipping any page that is not a data page of
// this table. A moved row is reported at its pointer slot, since its target is not live. Returns
// false as soon as the visitor returns false, and true otherwise.
bool TableWriter::forEachLiveRow(const std::function<bool(RowLocation)>& visit) {
  for (uint32_t page : readUsageMap(pager_, def_.ownedPages)) {
    PageRef ref = pager_.get(page);
    if ((*ref)[kPageTypeOffset] != kPageTypeData || u32At(*ref, kDataPageOwnerOffset, "data page owner") != def_.page)
      continue;
    DataPage dp(*ref, page);
    for (uint16_t s = 0; s < dp.rowCount(); ++s)
      if (dp.slot(s).live() && !visit(RowLocation{page, s})) return false;
  }
  return true;
}

}  // namespace jet
