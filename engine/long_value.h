// Long values (memo and OLE) of Jet 4.
//
// A memo/OLE column holds a 12-byte reference in the row:
//   +0 length (low 30 bits) with flags in the top bits:
//        0x80000000 the data follows inline at +12
//        0x40000000 the data is the whole of one row on an LVAL page
//        neither    the data is a chain of rows: each starts with a 4-byte
//                   row pointer to the next part (0 at the end), then data
//   +4 row pointer of the first LVAL row   +8 unused
#pragma once

#include <cstdint>

#include "engine/bytes.h"
#include "engine/value.h"

namespace jet {

class Pager;
class PageSource;

inline constexpr uint32_t kLongValueInline = 0x80000000u;
inline constexpr uint32_t kLongValueSinglePage = 0x40000000u;
inline constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFFu;
inline constexpr size_t kLongValueReferenceSize = 12;

// Appends the bytes of the long value whose reference is `field` to `out`.
// Throws FormatError for a damaged reference, a missing page, a chain that
// loops or that does not add up to the stated length.
void readLongValue(PageSource& pages, ByteSpan field, Bytes& out);
void readLongValue(Pager& pager, ByteSpan field, Bytes& out);

}  // namespace jet
