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
  forEachLongValuePart(pages, field, [&](ByteSpan part, size_t bytesAfter) {
    out.reserve(out.size() + part.size() + bytesAfter);
    out.insert(out.end(), part.begin(), part.end());
    return true;
  });
}

bool forEachLongValuePart(PageSource& pager, ByteSpan field,
                          const std::function<bool(ByteSpan part, size_t bytesAfter)>& part) {
  uint32_t header = u32At(field, kLongValueLengthOffset, "long value length");
  uint32_t length = header & kLongValueLengthMask;
  if (uint64_t{length} > uint64_t{pager.pageCount()} * pager.pageSize())
    throw FormatError("long value claims " + std::to_string(length) + " bytes, more than the whole file");
  if (header & kLongValueInline) return part(slice(field, kLongValueReferenceSize, length, "inline long value"), 0);
  RowPointer next = RowPointer::fromRaw(u32At(field, kLongValuePointerOffset, "long value pointer"));
  if (header & kLongValueSinglePage) {
    PinnedRow row = readRowAt(pager, next, "long value pointer");
    return part(slice(row.bytes, 0, length, "long value row"), 0);
  }
  if (header & kLongValueKindMask)
    throw FormatError("long value has unknown flags");
  // A chain: every part names the next. A length limits how much is read,
  // and a visited set stops loops.
  size_t remaining = length;
  std::set<uint32_t> visited;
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
    remaining -= take;
    if (!part(data.first(take), remaining)) return false;
  }
  return true;
}

void checkLongValue(PageSource& pages, ByteSpan field) {
  forEachLongValuePart(pages, field, [](ByteSpan, size_t) { return true; });
}

}  // namespace jet
