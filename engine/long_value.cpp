#include "engine/long_value.h"

#include <algorithm>
#include <set>

#include "engine/data_page.h"

namespace jet {

void readLongValue(Pager& pager, ByteSpan field, Bytes& out) {
  DirectPages pages(pager);
  readLongValue(pages, field, out);
}

void readLongValue(PageSource& pages, ByteSpan field, Bytes& out) {
  readLongValuePrefix(pages, field, out, [](const Bytes&) { return false; });
}

bool readLongValuePrefix(PageSource& pager, ByteSpan field, Bytes& out,
                         const std::function<bool(const Bytes&)>& enough) {
  uint32_t header = u32At(field, kLongValueLengthOffset, "long value length");
  uint32_t length = header & kLongValueLengthMask;
  if (uint64_t{length} > uint64_t{pager.pageCount()} * pager.pageSize())
    throw FormatError("long value claims " + std::to_string(length) + " bytes, more than the whole file");
  if (header & kLongValueInline) {
    ByteSpan data = slice(field, kLongValueReferenceSize, length, "inline long value");
    out.insert(out.end(), data.begin(), data.end());
    return true;
  }
  RowPointer next = RowPointer::fromRaw(u32At(field, kLongValuePointerOffset, "long value pointer"));
  if (header & kLongValueSinglePage) {
    PinnedRow row = readRowAt(pager, next, "long value pointer");
    ByteSpan data = slice(row.bytes, 0, length, "long value row");
    out.insert(out.end(), data.begin(), data.end());
    return true;
  }
  if (header & kLongValueKindMask)
    throw FormatError("long value has unknown flags");
  // A chain: every part names the next. A length limits how much is read,
  // and a visited set stops loops before they could grow `out`.
  size_t remaining = length;
  std::set<uint32_t> visited;
  out.reserve(out.size() + length);
  while (remaining > 0) {
    if (next.isNone())
      throw FormatError("long value chain ends " + std::to_string(remaining) + " bytes short of its length " +
                        std::to_string(length));
    if (!visited.insert(next.raw()).second)
      throw FormatError("long value chain loops back to " + next.describe());
    PinnedRow row = readRowAt(pager, next, "long value chain pointer");
    next = RowPointer::fromRaw(u32At(row.bytes, 0, "long value chain link"));
    ByteSpan data = row.bytes.subspan(kLongValueChainLinkSize);
    size_t take = std::min(remaining, data.size());
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    remaining -= take;
    if (remaining > 0 && enough(out)) return false;
  }
  return true;
}

}  // namespace jet
