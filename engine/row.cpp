/*
 * Decodes one Jet 4 table row on demand. The constructors check the row's framing (its column
 * count, the null mask at its end, the variable column count and offset table) and record where
 * the fixed area, the offset table and the mask lie. Each accessor then slices and decodes one
 * column using those positions. Long values come through the PageSource given at construction, or
 * straight from the Pager when there is none. readableValues salvages a damaged row by trying the
 * full framing first and then the fixed part alone.
 */
#include "engine/row.h"

#include "engine/like.h"
#include "engine/long_value.h"
#include "engine/page_source.h"
#include "engine/text.h"

namespace jet {
namespace {

// Two's complement sign extension: flip the sign bit, then subtract it. For bits 16 and v =
// 0xFFFE: (0xFFFE ^ 0x8000) - 0x8000 = 0x7FFE - 0x8000, which wraps to -2. The bits of v above
// `bits` must be zero, as the u16At and u32At results are.
int64_t signExtend(uint64_t v, int bits) {
  uint64_t sign = uint64_t{1} << (bits - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

}  // namespace

RowView::RowView(const TableDef& table, ByteSpan row, RowLocation location, Pager& pager)
    : RowView(table, row, location, pager, false) {}

RowView::RowView(const TableDef& table, ByteSpan row, RowLocation location, Pager& pager, bool fixedPartOnly)
    : table_(&table), row_(row), location_(location), pager_(&pager) {
  auto fail = [&](const std::string& what) {
    throw FormatError("row " + std::to_string(location.slot) + " of page " + std::to_string(location.page) +
                      ": " + what);
  };
  if (row.size() < kRowColumnCountSize) fail("shorter than its column count");
  columnCount_ = u16At(row, 0, "row column count");
  // One mask bit per column, rounded up to whole bytes: 9 columns need 2 bytes. The mask ends the
  // row, so every other position is found backwards from it.
  size_t maskBytes = (size_t{columnCount_} + 7) / 8;
  if (kRowFixedAreaOffset + maskBytes > row.size())
    fail("its null mask for " + std::to_string(columnCount_) + " columns does not fit in " +
         std::to_string(row.size()) + " bytes");
  // Until a variable framing is found, the fixed columns may use everything up to the mask.
  nullMaskStart_ = row.size() - maskBytes;
  fixedEnd_ = nullMaskStart_;
  varTableEnd_ = nullMaskStart_;
  // varCount_ stays 0 here, so rawBytes() and value() treat every variable column as absent.
  if (fixedPartOnly) {
    // The fixed columns lie before the variable ones' data, their offsets
    // and their count, wherever those are.
    if (table.varColumnCount > 0 && nullMaskStart_ >= kRowFixedAreaOffset + kRowVarCountSize)
      fixedEnd_ = nullMaskStart_ - kRowVarCountSize;
    return;
  }
  // Backwards from the mask come the variable column count, then count + 1 offsets, and only then
  // the end of the fixed area.
  if (table.varColumnCount > 0) {
    if (nullMaskStart_ < kRowColumnCountSize + kRowVarCountSize) fail("too short for its variable column count");
    varCount_ = u16At(row, nullMaskStart_ - kRowVarCountSize, "row variable column count");
    // Offsets of var columns 0..count-1, then the end of the data.
    size_t tableBytes = (size_t{varCount_} + 1) * kRowVarOffsetSize;
    // This keeps fixedEnd_ at or after kRowFixedAreaOffset, so the subtractions below cannot wrap.
    if (kRowFixedAreaOffset + tableBytes + kRowVarCountSize > nullMaskStart_)
      fail(std::to_string(varCount_) + " variable columns do not fit");
    varTableEnd_ = nullMaskStart_ - kRowVarCountSize;
    fixedEnd_ = varTableEnd_ - tableBytes;
  }
}

// Delegates the framing checks, so that readLong(), checkValue() and textMatches() read long
// values through `pages`.
RowView::RowView(const TableDef& table, ByteSpan row, RowLocation location, Pager& pager, PageSource& pages)
    : RowView(table, row, location, pager) {
  pages_ = &pages;
}

std::vector<std::pair<size_t, Value>> RowView::readableValues(const TableDef& table, ByteSpan row,
                                                              RowLocation location, Pager& pager) {
  std::vector<std::pair<size_t, Value>> values;
  // Columns are paired with their position in table.columns. A column whose value throws is
  // skipped alone, so one bad value does not hide the others.
  auto take = [&](const RowView& view, bool fixedOnly) {
    for (size_t c = 0; c < table.columns.size(); ++c) {
      const Column& column = table.columns[c];
      // Mask-only columns are kept even in fixed-only mode, since their value is the mask bit
      // itself.
      if (column.isLongValue() || (fixedOnly && !column.fixedLength() && !column.inNullMaskOnly())) continue;
      try {
        values.emplace_back(c, view.value(c));
      } catch (const FormatError&) {
      }
    }
  };
  try {
    // If this view's framing check throws, nothing has been taken yet, and the fixed-only attempt
    // starts from an empty list.
    take(RowView(table, row, location, pager), false);
    return values;
  } catch (const FormatError&) {
  }
  try {
    take(RowView(table, row, location, pager, true), true);
  } catch (const FormatError&) {
  }
  return values;
}

void RowView::readLong(ByteSpan field, Bytes& out) const {
  if (pages_)
    readLongValue(*pages_, field, out);
  else
    readLongValue(*pager_, field, out);
}

const Column& RowView::col(size_t column) const {
  if (column >= table_->columns.size())
    throw std::out_of_range("column position " + std::to_string(column) + " of table \"" + table_->name +
                            "\" (" + std::to_string(table_->columns.size()) + " columns)");
  return table_->columns[column];
}

bool RowView::presentBit(uint16_t number) const {
  // A column added after the row was written has no bit. It reads as null, and as false for a
  // mask-only column.
  if (number >= columnCount_) return false;  // added after this row was written
  return (row_[nullMaskStart_ + number / 8] >> (number % 8)) & 1;
}

bool RowView::isNull(size_t column) const {
  const Column& c = col(column);
  // Such a column stores its value, not its presence, in the bit, so it is never null.
  if (c.inNullMaskOnly()) return false;
  return !presentBit(c.number);
}

ByteSpan RowView::rawBytes(size_t column) const {
  const Column& c = col(column);
  if (c.inNullMaskOnly() || !presentBit(c.number)) return {};
  auto fail = [&](const std::string& what) -> void {
    throw FormatError("row " + std::to_string(location_.slot) + " of page " + std::to_string(location_.page) +
                      ", column \"" + c.name + "\": " + what);
  };
  if (c.fixedLength()) {
    // fixedOffset counts from the start of the fixed area. The column must end by fixedEnd_,
    // before any offset table.
    size_t start = kRowFixedAreaOffset + size_t{c.fixedOffset};
    if (start + c.size > fixedEnd_) fail("its fixed bytes lie outside the row's fixed area");
    return row_.subspan(start, c.size);
  }
  if (c.varIndex >= varCount_) return {};  // written before the column existed
  // Offset entry i lies i + 1 entries before varTableEnd_. Column k's data runs from entry k to
  // entry k + 1, so the last column ends at the extra entry.
  auto offsetAt = [&](size_t i) {
    return u16At(row_, varTableEnd_ - kRowVarOffsetSize * (i + 1), "variable offset");
  };
  size_t start = offsetAt(c.varIndex);
  size_t end = offsetAt(size_t{c.varIndex} + 1);
  // The data must lie inside the fixed area and run forwards; otherwise the offsets are damaged.
  if (start < kRowFixedAreaOffset || start > end || end > fixedEnd_)
    fail("its variable data " + std::to_string(start) + ".." + std::to_string(end) + " lies outside the row");
  return row_.subspan(start, end - start);
}

bool RowView::textInto(size_t column, std::u16string& out) const {
  const Column& c = col(column);
  out.clear();
  if (!presentBit(c.number) && !c.inNullMaskOnly()) return false;
  ByteSpan raw = rawBytes(column);
  if (c.type() == ColumnType::Memo) {
    // Reused across calls on the same thread, so reading many memo rows does not allocate a buffer
    // per row.
    thread_local Bytes scratch;
    scratch.clear();
    readLong(raw, scratch);
    decodeText(scratch, out);
  } else {
    requireText(c);
    decodeText(raw, out);
  }
  return true;
}

void RowView::requireText(const Column& c) {
  if (c.type() != ColumnType::Text && c.type() != ColumnType::Memo)
    throw std::invalid_argument("column \"" + c.name + "\" is " + typeName(c.rawType) + ", not text");
}

void RowView::checkValue(size_t column) const {
  const Column& c = col(column);
  const ByteSpan raw = rawBytes(column);
  // rawBytes() has already checked the framing. Only long values have more to reach, their chain.
  if (raw.empty() || !c.isLongValue()) return;
  if (pages_) {
    checkLongValue(*pages_, raw);
  } else {
    DirectPages direct(*pager_);
    checkLongValue(direct, raw);
  }
}

bool RowView::textMatches(size_t column, const LikePattern& pattern, LongValueReading reading) const {
  const Column& c = col(column);
  if (!presentBit(c.number) && !c.inNullMaskOnly()) return false;
  const ByteSpan raw = rawBytes(column);
  if (c.type() != ColumnType::Memo) {
    requireText(c);
    return storedTextMatches(raw, pattern);
  }
  // A value in one part is matched where it lies; the parts of a chain are
  // joined first, since a match may span two of them.
  thread_local Bytes joined;
  thread_local std::u16string prefix;
  joined.clear();
  // The walk's state in one place, so that the part visitor holds a single
  // reference and its std::function needs no allocation per row.
  struct Walk {
    const LikePattern& pattern;
    const bool tryPrefixes;
    bool matched = false;
    bool sawLastPart = false;
    size_t nextTry = 0;  // the length of `joined` at which a prefix is next tried
  } walk{pattern, reading == LongValueReading::UntilDecided};
  auto onPart = [&walk](ByteSpan part, size_t bytesAfter) {
    walk.sawLastPart = bytesAfter == 0;
    // A chain of one part is matched in place, without copying it into `joined`.
    if (bytesAfter == 0 && joined.empty()) {
      walk.matched = storedTextMatches(part, walk.pattern);
      return true;
    }
    // bytesAfter tells how much is still to come, so `joined` is sized once per chain.
    joined.reserve(joined.size() + part.size() + bytesAfter);
    joined.insert(joined.end(), part.begin(), part.end());
    if (bytesAfter == 0) {
      walk.matched = storedTextMatches(joined, walk.pattern);
      return true;
    }
    // A long memo is stored as plain UTF-16LE (only short ones are
    // compressed; one that is is read whole), so each whole character read
    // so far is a prefix of the text. Tried at doubling lengths, so that the
    // tries together decode no more than twice the text.
    if (!walk.tryPrefixes || joined.size() < walk.nextTry || isCompressedText(joined)) return true;
    // Prefixes are tried at doubling lengths. With parts of 4000 bytes, tries happen at 4000, 8000
    // and 16000 bytes, and 12000 is skipped.
    walk.nextTry = joined.size() * 2;
    // Rounding down to an even length drops half of a UTF-16 code unit split between parts.
    decodeText(ByteSpan(joined.data(), joined.size() / 2 * 2), prefix);
    walk.matched = walk.pattern.matchesEveryTextStartingWith(prefix);
    // Returning false stops the walk once the pattern is decided.
    return !walk.matched;
  };
  bool readToTheEnd;
  if (pages_) {
    readToTheEnd = forEachLongValuePart(*pages_, raw, onPart);
  } else {
    DirectPages direct(*pager_);
    readToTheEnd = forEachLongValuePart(direct, raw, onPart);
  }
  // The walk ran to its end, yet no part was the last one: the chain had no parts, and its text is
  // empty.
  if (readToTheEnd && !walk.sawLastPart) return storedTextMatches({}, pattern);  // a chain of no parts: empty
  return walk.matched;
}

Value RowView::value(size_t column) const {
  const Column& c = col(column);
  if (c.inNullMaskOnly()) return presentBit(c.number);
  if (!presentBit(c.number)) return std::monostate{};
  ByteSpan raw = rawBytes(column);
  // A variable column written before the column existed has no data; rawBytes() returned an empty
  // span for it.
  if (!c.fixedLength() && c.varIndex >= varCount_) return std::monostate{};
  auto need = [&](size_t n) {
    if (raw.size() < n)
      throw FormatError("row " + std::to_string(location_.slot) + " of page " + std::to_string(location_.page) +
                        ", column \"" + c.name + "\": " + std::to_string(raw.size()) + " bytes, " +
                        typeName(c.rawType) + " needs " + std::to_string(n));
  };
  switch (c.type()) {
    case ColumnType::Boolean: return presentBit(c.number);
    case ColumnType::Byte: need(1); return int64_t{raw[0]};
    case ColumnType::Integer: need(2); return signExtend(u16At(raw, 0, "integer"), 16);
    case ColumnType::Long:
    case ColumnType::Complex: need(4); return signExtend(u32At(raw, 0, "long"), 32);
    case ColumnType::BigInt: need(8); return static_cast<int64_t>(u64At(raw, 0, "bigint"));
    case ColumnType::Float: need(4); return static_cast<double>(f32At(raw, 0, "float"));
    case ColumnType::Double: need(8); return f64At(raw, 0, "double");
    case ColumnType::DateTime: need(8); return DateTime{f64At(raw, 0, "datetime")};
    case ColumnType::Currency: {
      need(8);
      int64_t v = static_cast<int64_t>(u64At(raw, 0, "currency"));
      Decimal d;
      d.negative = v < 0;
      // -(v + 1) + 1 takes the magnitude without overflowing at INT64_MIN: v = -5 gives 4 + 1 = 5.
      // Scale 4 means the stored integer is ten-thousandths, so 123456 is 12.3456.
      d.magnitude = v < 0 ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
      d.scale = 4;
      return d;
    }
    case ColumnType::Numeric: {
      need(17);
      Decimal d;
      // Byte 0 carries the sign in its top bit. The 128-bit magnitude is built by shifting in the
      // four words that follow it.
      d.negative = (raw[0] & 0x80) != 0;
      // Four little-endian 32-bit words, the most significant first.
      for (int word = 0; word < 4; ++word)
        d.magnitude = (d.magnitude << 32) | u32At(raw, 1 + 4 * word, "numeric");
      d.scale = c.scale;
      return d;
    }
    case ColumnType::RepId: {
      need(16);
      Guid g;
      for (int i = 0; i < 16; ++i) g.bytes[i] = raw[i];
      return g;
    }
    case ColumnType::Text: {
      std::u16string s;
      decodeText(raw, s);
      return s;
    }
    case ColumnType::Memo: {
      Bytes bytes;
      readLong(raw, bytes);
      std::u16string s;
      decodeText(bytes, s);
      return s;
    }
    case ColumnType::Ole: {
      Bytes bytes;
      readLong(raw, bytes);
      return bytes;
    }
    default:
      // Any other type is returned as a copy of its raw bytes.
      return Bytes(raw.begin(), raw.end());
  }
}

}  // namespace jet
