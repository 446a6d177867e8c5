// Reading long values (memo and OLE) of Jet 4: inline, on one LVAL row or
// in a chain of them. The reference and LVAL rows are drawn in jet_format.h.
#pragma once

#include <cstdint>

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

}  // namespace jet
