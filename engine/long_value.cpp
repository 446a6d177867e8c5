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

namespace {

// Follows the long value whose reference is `field`, appending its bytes to
// `out` unless `out` is null (then every part is reached and measured, and
// nothing copied). Stops early when `enough(out)` says so; returns false then.
bool walkLongValue(PageSource& pager, ByteSpan field, Bytes* out, const std::function<bool(const Bytes&)>& enough) {
  uint32_t header = u32At(field, kLongValueLengthOffset, "long value length");
  uint32_t length = header & kLongValueLengthMask;
  if (uint64_t{length} > uint64_t{pager.pageCount()} * pager.pageSize())
    throw FormatError("long value claims " + std::to_string(length) + " bytes, more than the whole file");
  auto append = [&](ByteSpan data) {
    if (out) out->insert(out->end(), data.begin(), data.end());
  };
  if (header & kLongValueInline) {
    append(slice(field, kLongValueReferenceSize, length, "inline long value"));
    return true;
  }
  RowPointer next = RowPointer::fromRaw(u32At(field, kLongValuePointerOffset, "long value pointer"));
  if (header & kLongValueSinglePage) {
    PinnedRow row = readRowAt(pager, next, "long value pointer");
    append(slice(row.bytes, 0, length, "long value row"));
    return true;
  }
  if (header & kLongValueKindMask)
    throw FormatError("long value has unknown flags");
  // A chain: every part names the next. A length limits how much is read,
  // and a visited set stops loops before they could grow `out`.
  size_t remaining = length;
  std::set<uint32_t> visited;
  if (out) out->reserve(out->size() + length);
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
    append(data.first(take));
    remaining -= take;
    if (remaining > 0 && out && enough(*out)) return false;
  }
  return true;
}

}  // namespace

bool readLongValuePrefix(PageSource& pager, ByteSpan field, Bytes& out,
                         const std::function<bool(const Bytes&)>& enough) {
  return walkLongValue(pager, field, &out, enough);
}

void checkLongValue(PageSource& pages, ByteSpan field) { walkLongValue(pages, field, nullptr, {}); }

}  // namespace jet
