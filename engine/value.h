// Values of Jet columns as the engine hands them out.
//
// Text is UTF-16 (std::u16string) because the program passes it straight to
// Win32. Exact numbers stay exact: currency and numeric are scaled integers,
// dates keep the stored double (days since 1899-12-30, time as the fraction).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace jet {

// A stored Jet date/time value.
struct DateTime {
  double days = 0;
  // "YYYY-MM-DDTHH:MM:SS.mmmZ": the value read as UTC, rounded to the
  // millisecond.
  std::string toIso8601() const;
  bool operator==(const DateTime&) const = default;
};

// 16 bytes as stored (GUID / replication id).
struct Guid {
  std::array<uint8_t, 16> bytes{};
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", first three groups read
  // little-endian as Windows prints them.
  std::string toString() const;
  bool operator==(const Guid&) const = default;
};

// An exact decimal: (negative ? -1 : 1) * magnitude / 10^scale. Currency has
// scale 4; numeric carries its column's scale.
struct Decimal {
  bool negative = false;
  unsigned __int128 magnitude = 0;
  uint8_t scale = 0;
  // Plain decimal text, all `scale` digits after the point: "3.5000", "-12".
  std::string toString() const;
  bool operator==(const Decimal&) const = default;
};

using Bytes = std::vector<uint8_t>;

// null, boolean, whole numbers (byte, integer, long, bigint), floating point
// (float, double), text and memo, binary and OLE, GUID, currency and numeric,
// date/time.
using Value = std::variant<std::monostate, bool, int64_t, double, std::u16string, Bytes, Guid,
                           Decimal, DateTime>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Rows handed to a bulk insert one at a time: each call gives the next row
// (one Value per column; the writer may change it, writing an auto-number
// back), valid until the next call, or null at the end. So an import of any
// size holds one row, not all of them.
using RowSource = std::function<std::vector<Value>*()>;

// UTF-8 <-> UTF-16. Unpaired surrogates become U+FFFD on the way to UTF-8;
// invalid UTF-8 becomes U+FFFD on the way to UTF-16.
std::string toUtf8(std::u16string_view text);
// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate)
// to `out`: the encoder toUtf8() uses, for writers that treat some
// characters their own way (a JSON string escapes a lone surrogate).
void appendUtf8(std::string& out, char32_t codePoint);
std::u16string toUtf16(std::string_view text);
// The same into `out`, replacing what it held and reusing its storage, so
// that converting field after field (an import, an export) does not allocate
// for each; runs of ASCII are copied without decoding.
void assignUtf8(std::string& out, std::u16string_view text);
void assignUtf16(std::u16string& out, std::string_view text);
// Where the first byte of `text` lies that toUtf16() would turn into U+FFFD
// (a cut or overlong sequence, an encoded surrogate, a value past U+10FFFF,
// a stray continuation byte), or npos when all of it is valid UTF-8. Input
// from outside is checked with it, so no text is changed without a word.
size_t findInvalidUtf8(std::string_view text);

}  // namespace jet
