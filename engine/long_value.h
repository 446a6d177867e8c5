// Reading long values (memo and OLE) of Jet 4: inline, on one LVAL row or
// in a chain of them. The reference and LVAL rows are drawn in jet_format.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/jet_format.h"
#include "engine/row_pointer.h"
#include "engine/value.h"

namespace jet {

class Pager;
class PageSource;

// Appends the bytes of the long value whose reference is `field` to `out`.
// Throws FormatError for a damaged reference, a missing page, a chain that
// loops or that does not add up to the stated length.
void readLongValue(PageSource& pages, ByteSpan field, Bytes& out);
void readLongValue(Pager& pager, ByteSpan field, Bytes& out);
// Calls `part` with each part of the long value whose reference is
// `field`, in order, and the number of bytes still to come after it (0 for
// the last); the bytes stay valid for the call only. Stops when `part`
// returns false, and returns false then. One part (inline or on one LVAL
// row) is passed where it lies, never copied. Throws as readLongValue() does.
bool forEachLongValuePart(PageSource& pages, ByteSpan field,
                          const std::function<bool(ByteSpan part, size_t bytesAfter)>& part);
// Whether the long value whose reference is `field` can be read whole: every
// part reached and measured as readLongValue() would, nothing copied. Throws
// as readLongValue() does.
void checkLongValue(PageSource& pages, ByteSpan field);

// The one walk of a long value's reference and chain, used by the readers
// (strict: the first fault throws FormatError) and by the check and the
// compaction (tolerant: faults come back, with what was reached).

// One part of a long value, as the walk reaches it.
struct LongValuePart {
  RowPointer at;   // the LVAL row; none for an inline value
  bool whole;      // the row is the whole value (single page), no link
  ByteSpan data;   // the value's bytes in this part, link left out; valid during the visit only
};

enum class ChainFault {
  ShortReference,    // the reference is under 12 bytes
  InlineLength,      // an inline value holds other than the length it states
  BeyondFile,        // a part lies past the end of the file
  NotLongValuePage,  // a part is not on an LVAL page
  NotLiveRow,        // a part is no live row of its page
  ShortLink,         // a chained part is too short for its link
  Loop,              // the chain comes back to a part it reached before
  LengthMismatch,    // the parts hold other than the length the reference states
};

struct ChainFinding {
  ChainFault fault;
  RowPointer at;        // the part concerned (none for the reference's own faults)
  uint64_t stated = 0;  // the length the reference states
  uint64_t held = 0;    // the bytes found: the reference's size, inline bytes or all parts
  std::string describe() const;
};

// Called for each part in chain order; returning false ends the walk there
// (then the length is not compared).
using LongValueVisit = std::function<bool(const LongValuePart&)>;

struct ChainWalk {
  bool complete = true;               // false when the visit ended the walk
  std::vector<ChainFinding> findings;  // a fault of the structure ends the walk; the length is still compared
};

// Tolerant: reports every fault it meets instead of throwing (a page that
// cannot be read still throws).
ChainWalk followLongValue(PageSource& pages, ByteSpan field, const LongValueVisit& visit);
// Strict: throws FormatError for the first fault. Returns false when the
// visit ended the walk.
bool followLongValueStrict(PageSource& pages, ByteSpan field, const LongValueVisit& visit);

}  // namespace jet
