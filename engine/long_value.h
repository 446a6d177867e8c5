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
// The same, but a chain is read only until `enough(out)`, asked after each
// part, says that the rest is not needed. Returns false when it stopped early.
bool readLongValuePrefix(PageSource& pages, ByteSpan field, Bytes& out,
                         const std::function<bool(const Bytes&)>& enough);
// Whether the long value whose reference is `field` can be read whole: every
// part reached and measured as readLongValue() would, nothing copied. Throws
// as readLongValue() does.
void checkLongValue(PageSource& pages, ByteSpan field);

}  // namespace jet
