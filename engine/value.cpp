/*
 * Turns engine values into text and converts text between UTF-8 and UTF-16. DateTime::toIso8601
 * rounds the stored day count to whole milliseconds from 1970, splits that into a day number and a
 * time of day, and maps the day number to a calendar date through civilFromDays. Guid and Decimal
 * format their bytes and scaled integer directly. The UTF-16 to UTF-8 path emits through
 * appendUtf8, and toUtf8 and toUtf16 wrap the assign forms, which reuse the output buffer.
 * findInvalidUtf8 tests the same conditions under which assignUtf16 substitutes U+FFFD, without
 * producing output.
 */
#include "engine/value.h"

#include <cmath>
#include <cstdio>

namespace jet {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian); inverse below.
struct Civil {
  int64_t year;
  unsigned month, day;
};

// Works on a calendar shifted to start on 1 March, so the leap day ends each year, and in 400-year
// eras of 146097 days that repeat exactly. The era division rounds toward minus infinity for
// negative days. Traced for z = 0: era 4, day of era 135080, year of era 369, day of year 306, mp
// 10, giving month 1, day 1 and year 1969 + 1 = 1970.
Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Jet counts days from 1899-12-30, which is 25569 days before 1970-01-01.
constexpr double kJetEpochToUnixDays = 25569.0;
// Beyond about +-275,000 years a JavaScript-style date is invalid anyway.
constexpr double kMaxMs = 8.64e15;

}  // namespace

std::string DateTime::toIso8601() const {
  // Same operation order as common readers, so halfway cases round alike;
  // halves round up, like JavaScript's Math.round.
  double exact = (days - kJetEpochToUnixDays) * 86400.0 * 1000.0;
  // Halves round toward plus infinity: -1.5 ms floors to -2, and its remainder of 0.5 lifts it to
  // -1.
  double ms = std::floor(exact);
  if (exact - ms >= 0.5) ms += 1;
  // Tested after rounding, so NaN and infinite days, which the integer cast below could not take,
  // also give Invalid Date.
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxMs) return "Invalid Date";
  int64_t total = static_cast<int64_t>(ms);
  // Floor division, so a negative total lands on the day before with a positive time of day: total
  // -1 gives day -1 and msOfDay 86399999, that is 1969-12-31T23:59:59.999Z.
  int64_t dayNumber = total >= 0 ? total / 86400000 : -((-total + 86400000 - 1) / 86400000);
  int64_t msOfDay = total - dayNumber * 86400000;
  Civil c = civilFromDays(dayNumber);
  char buf[48];
  unsigned h = static_cast<unsigned>(msOfDay / 3600000), mi = static_cast<unsigned>(msOfDay / 60000 % 60),
           s = static_cast<unsigned>(msOfDay / 1000 % 60), milli = static_cast<unsigned>(msOfDay % 1000);
  // Years outside 0..9999 get a sign and at least six digits, so year 10000 prints as +010000.
  if (c.year >= 0 && c.year <= 9999)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(c.year),
                  c.month, c.day, h, mi, s, milli);
  else  // expanded years, as ISO 8601 and JavaScript write them
    std::snprintf(buf, sizeof buf, "%c%06lld-%02u-%02uT%02u:%02u:%02u.%03uZ", c.year < 0 ? '-' : '+',
                  static_cast<long long>(c.year < 0 ? -c.year : c.year), c.month, c.day, h, mi, s, milli);
  return buf;
}

std::string Guid::toString() const {
  // Output position i takes byte order[i]: the first four bytes reversed, the next two pairs
  // swapped, the last eight as stored.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "{";
  for (int i = 0; i < 16; ++i) {
    // Dashes before output bytes 4, 6, 8 and 10 give groups of 4, 2, 2, 2 and 6 bytes.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    uint8_t b = bytes[order[i]];
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  out += '}';
  return out;
}

std::string Decimal::toString() const {
  std::string digits;
  unsigned __int128 m = magnitude;
  // Digits are built least significant first, each prepended; a zero magnitude leaves the string
  // empty here.
  while (m != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  // At least one digit before the point.
  if (digits.size() < size_t{scale} + 1) digits.insert(0, size_t{scale} + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  return negative ? "-" + digits : digits;
}

void appendUtf8(std::string& out, char32_t cp) {
  // The lead byte's high bits give the sequence length (0xxxxxxx, 110xxxxx, 1110xxxx, 11110xxx),
  // and each continuation byte carries six bits under the prefix 10.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  assignUtf8(out, text);
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  assignUtf16(out, text);
  return out;
}

void assignUtf8(std::string& out, std::u16string_view text) {
  out.clear();
  // text.size() bytes suffice for all-ASCII text; longer output grows as needed.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    size_t ascii = i;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    if (ascii > i) {
      const size_t at = out.size();
      out.resize(at + (ascii - i));
      for (size_t k = i; k < ascii; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = ascii;
      if (i == text.size()) break;
    }
    char32_t cp = text[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
}

void assignUtf16(std::u16string& out, std::string_view text) {
  out.clear();
  out.reserve(text.size());
  size_t i = 0;
  // cont() is false past the end, so a sequence cut off by the end of the text fails like one with
  // a wrong byte.
  auto cont = [&](size_t k) { return k < text.size() && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80; };
  while (i < text.size()) {
    size_t ascii = i;
    while (ascii < text.size() && static_cast<uint8_t>(text[ascii]) < 0x80) ++ascii;
    if (ascii > i) {
      out.append(text.data() + i, text.data() + ascii);
      i = ascii;
      continue;
    }
    uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp;
    size_t len;
    if (b < 0x80) { cp = b; len = 1; }
    else if ((b & 0xE0) == 0xC0 && cont(i + 1)) { cp = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F); len = 2; if (cp < 0x80) cp = 0xFFFD; }
    else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      cp = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F); len = 3;
      // Overlong three-byte forms and encoded surrogates become U+FFFD, yet all three bytes are
      // consumed.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      len = 4;
      // Four-byte values below U+10000 are overlong and those above U+10FFFF are out of range;
      // both become U+FFFD.
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    } else { cp = 0xFFFD; len = 1; }
    // A bad lead byte or a missing continuation byte consumes one byte only, so decoding resumes
    // at the next byte, which may start a valid sequence.
    i += len;
    // Code points past U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
}

size_t findInvalidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    // Stray continuation bytes (10xxxxxx) and the bytes F8 to FF get length 0 and are reported
    // where they stand.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return i;
    // 0xFF >> (len + 1) keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      uint8_t c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    // kSmallest[len] is the least code point that needs len bytes, so anything below it is
    // overlong: C0 80 decodes to 0 and is reported at the C0.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return i;
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace jet
