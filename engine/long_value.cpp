/*
 * Reads memo and OLE values by walking their reference and chain of LVAL rows. readLongValue and
 * checkLongValue go through forEachLongValuePart, which rejects an impossible length, caps what it
 * hands out at the stated length and runs the strict walk. The strict walk (followLongValueStrict)
 * and the tolerant one (followLongValue) share followParts and differ only in the report callback:
 * one throws on the first fault, the other records every fault. liveLongValueRow checks each row
 * against its page's own bytes so that faults are named instead of thrown.
 */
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
  forEachLongValuePart(pages, field, [&](ByteSpan part, size_t bytesAfter) {
    // bytesAfter lets the first part reserve the whole value. For 10000 bytes in parts of 4000 and
    // 6000, the first call reserves 10000 more bytes, and the second call's reserve changes
    // nothing.
    out.reserve(out.size() + part.size() + bytesAfter);
    out.insert(out.end(), part.begin(), part.end());
    return true;
  });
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
  // Reached only for a value outside the enumerators.
  return "long value fault";
}

namespace {

// The bytes of the live row `at` of an LVAL page, or the fault that stops a
// chain there. Decides from the page's own bytes, without throwing, so that
// the tolerant walk can name what it found.
std::optional<ChainFault> liveLongValueRow(PageSource& pages, RowPointer at, PageRef& image, ByteSpan& bytes) {
  // Checked before pages.get() so that a pointer past the end becomes a fault the tolerant walk
  // can record.
  if (at.page >= pages.pageCount()) return ChainFault::BeyondFile;
  image = pages.get(at.page);
  if (!isLongValuePage(*image)) return ChainFault::NotLongValuePage;
  uint16_t rows = u16At(*image, kDataPageRowCountOffset, "data page row count");
  // Computed in size_t so that rows times the slot size cannot wrap in 16 bits.
  size_t tableEnd = kDataPageRowTableOffset + size_t{rows} * kRowOffsetSize;
  if (at.row >= rows || tableEnd > image->size()) return ChainFault::NotLiveRow;
  DataPage page(*image, at.page);
  RowSlot slot = page.slot(at.row);
  // A slot must lie after the row table and inside the page, with its end not before its start;
  // otherwise rowBytes would span foreign bytes.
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
    // No part is visited; the walk still counts as complete.
    return true;
  }
  uint32_t header = u32At(field, kLongValueLengthOffset, "long value length");
  uint32_t length = header & kLongValueLengthMask;
  if (header & kLongValueInline) {
    size_t held = field.size() - kLongValueReferenceSize;
    if (held != length) report({ChainFault::InlineLength, {}, length, held});
    // The visit never gets more than the stated length, even when the reference holds extra bytes.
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
      // A single-page row has no link, so all of its bytes count.
      total = bytes.size();
      if (!visit({next, true, bytes})) return false;
      break;
    }
    // Keyed by the raw pointer; a failed insert means this row was already visited.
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
  // Skipped when the visit ended the walk. After a fault has broken the loop it is still compared,
  // so a tolerant walk may record both findings. In the strict walk the first report has already
  // thrown.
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

bool forEachLongValuePart(PageSource& pages, ByteSpan field,
                          const std::function<bool(ByteSpan part, size_t bytesAfter)>& part) {
  // A reference too short is the strict walk's to refuse.
  const size_t length = field.size() >= kLongValueReferenceSize
                            ? u32At(field, kLongValueLengthOffset, "long value length") & kLongValueLengthMask
                            : 0;
  // Compared in 64 bits: 100 pages of 4096 bytes allow at most 409600 bytes.
  if (uint64_t{length} > uint64_t{pages.pageCount()} * pages.pageSize())
    throw FormatError("long value claims " + std::to_string(length) + " bytes, more than the whole file");
  // The strict walk refuses parts that hold other than the stated length at
  // its end; until then no more than that length is handed out.
  size_t given = 0;
  return followLongValueStrict(pages, field, [&](const LongValuePart& piece) {
    // The share of the stated length not yet given. With length 100, 90 bytes given and a 30-byte
    // piece, take is 10 and bytesAfter is 0. The surplus is dropped, and the walk then throws
    // LengthMismatch.
    size_t take = std::min(length - std::min(length, given), piece.data.size());
    given += take;
    return part(piece.data.first(take), length - given);
  });
}

void checkLongValue(PageSource& pages, ByteSpan field) {
  // The visit keeps nothing, so only the walk's own throws remain.
  forEachLongValuePart(pages, field, [](ByteSpan, size_t) { return true; });
}

}  // namespace jet
