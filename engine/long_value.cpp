#include "engine/long_value.h"

#include <algorithm>
#include <optional>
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

std::string ChainFinding::describe() const {
  switch (fault) {
    case ChainFault::ShortReference:
      return "long-value reference is " + std::to_string(held) + " bytes, not 12";
    case ChainFault::InlineLength:
      return "inline long value states " + std::to_string(stated) + " bytes but holds " + std::to_string(held);
    case ChainFault::BeyondFile:
      return "long-value part " + at.describe() + " lies beyond the end of the file";
    case ChainFault::NotLongValuePage:
      return "long-value part " + at.describe() + " is not on a long-value (LVAL) page";
    case ChainFault::NotLiveRow:
      return "long-value part " + at.describe() + " is not a live row";
    case ChainFault::ShortLink:
      return "long-value part " + at.describe() + " is too short for its next pointer";
    case ChainFault::Loop:
      return "long-value chain loops back to " + at.describe();
    case ChainFault::LengthMismatch:
      return "long value states " + std::to_string(stated) + " bytes but its parts hold " + std::to_string(held);
  }
  return "long value fault";
}

namespace {

// The bytes of the live row `at` of an LVAL page, or the fault that stops a
// chain there. Decides from the page's own bytes, without throwing, so that
// the tolerant walk can name what it found.
std::optional<ChainFault> liveLongValueRow(PageSource& pages, RowPointer at, PageRef& image, ByteSpan& bytes) {
  if (at.page >= pages.pageCount()) return ChainFault::BeyondFile;
  image = pages.get(at.page);
  if (!isLongValuePage(*image)) return ChainFault::NotLongValuePage;
  uint16_t rows = u16At(*image, kDataPageRowCountOffset, "data page row count");
  size_t tableEnd = kDataPageRowTableOffset + size_t{rows} * kRowOffsetSize;
  if (at.row >= rows || tableEnd > image->size()) return ChainFault::NotLiveRow;
  DataPage page(*image, at.page);
  RowSlot slot = page.slot(at.row);
  if (!slot.live() || slot.start < tableEnd || slot.end < slot.start || slot.end > image->size())
    return ChainFault::NotLiveRow;
  bytes = page.rowBytes(slot);
  return std::nullopt;
}

// The walk of both policies: `report` either throws or records.
template <typename Report>
bool followParts(PageSource& pages, ByteSpan field, const LongValueVisit& visit, Report&& report) {
  if (field.size() < kLongValueReferenceSize) {
    report({ChainFault::ShortReference, {}, 0, field.size()});
    return true;
  }
  uint32_t header = u32At(field, kLongValueLengthOffset, "long value length");
  uint32_t length = header & kLongValueLengthMask;
  if (header & kLongValueInline) {
    size_t held = field.size() - kLongValueReferenceSize;
    if (held != length) report({ChainFault::InlineLength, {}, length, held});
    return visit({{}, true, field.subspan(kLongValueReferenceSize, std::min<size_t>(held, length))});
  }
  // Every part names the next; the visited set stops a loop before it could
  // make the visit see the same bytes twice.
  bool whole = header & kLongValueSinglePage;
  RowPointer next = RowPointer::fromRaw(u32At(field, kLongValuePointerOffset, "long value pointer"));
  uint64_t total = 0;
  std::set<uint32_t> visited;
  while (!next.isNone()) {
    PageRef image;
    ByteSpan bytes;
    if (std::optional<ChainFault> fault = liveLongValueRow(pages, next, image, bytes)) {
      report({*fault, next, length, total});
      break;
    }
    if (whole) {
      total = bytes.size();
      if (!visit({next, true, bytes})) return false;
      break;
    }
    if (!visited.insert(next.raw()).second) {
      report({ChainFault::Loop, next, length, total});
      break;
    }
    if (bytes.size() < kLongValueChainLinkSize) {
      report({ChainFault::ShortLink, next, length, total});
      break;
    }
    RowPointer at = next;
    next = RowPointer::fromRaw(u32At(bytes, 0, "long value chain link"));
    total += bytes.size() - kLongValueChainLinkSize;
    if (!visit({at, false, bytes.subspan(kLongValueChainLinkSize)})) return false;
  }
  if (total != length) report({ChainFault::LengthMismatch, {}, length, total});
  return true;
}

}  // namespace

ChainWalk followLongValue(PageSource& pages, ByteSpan field, const LongValueVisit& visit) {
  ChainWalk result;
  result.complete = followParts(pages, field, visit, [&](ChainFinding f) { result.findings.push_back(std::move(f)); });
  return result;
}

bool followLongValueStrict(PageSource& pages, ByteSpan field, const LongValueVisit& visit) {
  return followParts(pages, field, visit, [](const ChainFinding& f) -> void { throw FormatError(f.describe()); });
}

namespace {

// Follows the long value whose reference is `field`, appending its bytes to
// `out` unless `out` is null (then every part is reached and measured, and
// nothing copied). Stops early when `enough(out)` says so; returns false then.
bool walkLongValue(PageSource& pager, ByteSpan field, Bytes* out, const std::function<bool(const Bytes&)>& enough) {
  uint32_t length = u32At(field, kLongValueLengthOffset, "long value length") & kLongValueLengthMask;
  if (uint64_t{length} > uint64_t{pager.pageCount()} * pager.pageSize())
    throw FormatError("long value claims " + std::to_string(length) + " bytes, more than the whole file");
  if (!out) return followLongValueStrict(pager, field, [](const LongValuePart&) { return true; });
  out->reserve(out->size() + length);
  size_t start = out->size();
  return followLongValueStrict(pager, field, [&](const LongValuePart& part) {
    // Parts that hold more than the stated length are refused at the end;
    // until then `out` grows by no more than that length.
    size_t room = length - std::min<size_t>(length, out->size() - start);
    out->insert(out->end(), part.data.begin(), part.data.begin() + std::min(room, part.data.size()));
    return part.whole || out->size() - start >= length || !enough(*out);
  });
}

}  // namespace

bool readLongValuePrefix(PageSource& pager, ByteSpan field, Bytes& out,
                         const std::function<bool(const Bytes&)>& enough) {
  return walkLongValue(pager, field, &out, enough);
}

void checkLongValue(PageSource& pages, ByteSpan field) { walkLongValue(pages, field, nullptr, {}); }

}  // namespace jet
