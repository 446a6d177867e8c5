// Reading long values (memo and OLE) of Jet 4: inline, on one LVAL row or
// in a chain of them. The reference and LVAL rows are drawn in jet_format.h.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/bytes.h"
#include "engine/jet_format.h"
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

}  // namespace jet
