// How stored values become engine values and text: exact decimals, dates,
// GUIDs, Jet text compression, UTF-8/16, and the JSON forms of the dump.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "engine/like.h"
#include "engine/text.h"
#include "engine/value.h"
#include "tools/notabix-db/dump_json.h"

namespace {

// Joins two 64-bit halves into one 128-bit value: the high half is shifted up 64 bits and ORed
// with the low half, so u128(1, 2) is 2^64 + 2.
unsigned __int128 u128(uint64_t high, uint64_t low) {
  return (static_cast<unsigned __int128>(high) << 64) | low;
}

// Each case is {negative, magnitude, scale}. The magnitude is printed with exactly `scale` digits
// after the point, zero-padded on the left, so {true, 5, 4} gives "-0.0005". Scale 0 prints no
// point at all.
TEST(Decimal, PrintsEveryScaleDigit) {
  struct Case {
    jet::Decimal d;
    const char* text;
  } cases[] = {
      {{false, 35000, 4}, "3.5000"},
      {{false, 0, 4}, "0.0000"},
      {{true, 5, 4}, "-0.0005"},
      {{false, 12, 0}, "12"},
      {{false, 0, 0}, "0"},
      {{true, 123456789, 2}, "-1234567.89"},
      {{false, static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()), 4}, "922337203685477.5807"},
      // 2^128 - 1: a full 16-byte numeric magnitude.
      {{false, u128(~0ull, ~0ull), 10}, "34028236692093846346337460743.1768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.toString(), c.text);
}

// The stored double counts days from 1899-12-30 and its fraction is the time of day. The fraction
// runs with the sign: -1.5 lies 1.5 days before the start, which is noon on 1899-12-28.
TEST(DateTime, ReadsTheStoredDayCountAsUtc) {
  struct Case {
    double days;
    const char* text;
  } cases[] = {
      {0.0, "1899-12-30T00:00:00.000Z"},
      {25569.0, "1970-01-01T00:00:00.000Z"},
      {27293.0, "1974-09-21T00:00:00.000Z"},
      {25569.5, "1970-01-01T12:00:00.000Z"},
      {-1.5, "1899-12-28T12:00:00.000Z"},
      {36526.0 + 1.0 / 86400000 * 0.6, "2000-01-01T00:00:00.001Z"},  // rounded to the nearest millisecond
      {36526.0 - 1.0 / 86400000 * 0.4, "2000-01-01T00:00:00.000Z"},
      {2958465.99999999, "9999-12-31T23:59:59.999Z"},
      {-657434.0, "0100-01-01T00:00:00.000Z"},
      {3000000.0, "+010113-09-19T00:00:00.000Z"},  // beyond year 9999
  };
  // Streaming `c.days` names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(jet::DateTime{c.days}.toIso8601(), c.text) << c.days;
  // A NaN and a day count too large to place both print "Invalid Date" instead of a date.
  EXPECT_EQ(jet::DateTime{std::nan("")}.toIso8601(), "Invalid Date");
  EXPECT_EQ(jet::DateTime{1e300}.toIso8601(), "Invalid Date");
}

// Bytes are 0x00, 0x11, …, 0xFF. The first three groups come out byte-reversed (bytes 0–3 print as
// 33221100) and the last two in stored order, in uppercase hex inside braces.
TEST(Guid, PrintsTheFirstThreeGroupsLittleEndian) {
  jet::Guid g;
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(g.toString(), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
}

// Stored text in every form, with the text it holds.
struct StoredText {
  // Labels a failing case in the test output.
  const char* name;
  // Raw bytes as stored in a row.
  jet::Bytes stored;
  // Text that `stored` holds once decoded.
  std::u16string text;
};

// Built once and shared by the decode and match tests. A 0xFF 0xFE prefix marks compressed text,
// where a zero byte switches between one-byte and two-byte runs. A trailing odd byte is dropped in
// either form.
const std::vector<StoredText>& storedForms() {
  static const std::vector<StoredText> forms{
      {"plain UTF-16LE", {'a', 0, 0x2D, 0x4E, 'b', 0}, u"a中b"},
      {"compressed", {0xFF, 0xFE, 'a', 'b', 'c'}, u"abc"},
      {"compressed Latin-1", {0xFF, 0xFE, 0xE9, 0xFC}, u"éü"},
      // one-byte run, switch, two-byte run, switch back
      {"mixed runs", {0xFF, 0xFE, 'a', 0, 0x2D, 0x4E, 0x87, 0x65, 0, 'z'}, u"a中文z"},
      {"empty compressed", {0xFF, 0xFE}, u""},
      {"empty", {}, u""},
      {"odd byte dropped", {'a', 0, 'b'}, u"a"},
      {"odd byte in a two-byte run dropped", {0xFF, 0xFE, 0, 'a', 0, 'b'}, u"a"},
      {"plain UTF-16LE of one-byte characters", {'E', 0, 'c', 0, 0xC9, 0}, u"EcÉ"},
  };
  return forms;
}

TEST(Text, DecodesCompressedAndPlainStorage) {
  for (const auto& c : storedForms()) {
    // Starts non-empty, so the check proves decodeText replaces the output instead of appending to
    // it.
    std::u16string out = u"left over";
    jet::decodeText(c.stored, out);
    EXPECT_EQ(out, c.text) << c.name;
  }
}

// Stored text is matched in place where its form allows: every form, at an
// even and at an odd address, answers as its text does.
TEST(Text, StoredFormsMatchAsTheTextTheyHold) {
  // Patterns mix matches and misses: the empty pattern, a character class, non-ASCII characters
  // and both prefix and suffix anchors.
  const char16_t* patterns[] = {u"%", u"", u"_%", u"%A%", u"%中%", u"%中文%", u"%Z", u"a%", u"%É%", u"%ÉÜ",
                                u"%b", u"[a-c]%", u"%c%"};
  // Counted so the test cannot pass with every answer the same.
  size_t matched = 0, missed = 0;
  for (const auto& c : storedForms()) {
    for (size_t shift : {0, 1}) {
      // With shift 1, one filler byte puts the stored bytes at an odd address. In-place matching
      // must then read UTF-16 units without relying on two-byte alignment.
      jet::Bytes buffer(shift, 0x55);
      buffer.insert(buffer.end(), c.stored.begin(), c.stored.end());
      const jet::ByteSpan stored = jet::ByteSpan(buffer).subspan(shift);
      for (const char16_t* p : patterns) {
        const jet::LikePattern pattern(p);
        // The reference answer comes from decoding first. storedTextMatches must agree with it for
        // every form and pattern.
        const bool expected = pattern.matches(c.text);
        EXPECT_EQ(jet::storedTextMatches(stored, pattern), expected)
            << c.name << " LIKE " << jet::toUtf8(p) << ", shifted by " << shift;
        ++(expected ? matched : missed);
      }
    }
  }
  // More than 20 of each shows both outcomes are exercised.
  EXPECT_GT(matched, 20u);
  EXPECT_GT(missed, 20u);
}

TEST(Text, EncodeCompressesOnlyWhenEveryCharacterFitsOneByte) {
  EXPECT_EQ(jet::encodeText(u"abc", true), (jet::Bytes{0xFF, 0xFE, 'a', 'b', 'c'}));
  EXPECT_EQ(jet::encodeText(u"abc", false), (jet::Bytes{'a', 0, 'b', 0, 'c', 0}));
  // Asking to compress "a中" still yields plain UTF-16LE with no prefix, because 中 needs two bytes.
  EXPECT_EQ(jet::encodeText(u"a中", true), (jet::Bytes{'a', 0, 0x2D, 0x4E}));
  // Round trips through both forms, including empty text, CR LF and a 3000-character run.
  for (const std::u16string& s : std::vector<std::u16string>{u"", u"x", u"é\r\nü", u"编号 and 标题", std::u16string(3000, u'q')}) {
    for (bool compress : {false, true}) {
      std::u16string back;
      jet::decodeText(jet::encodeText(s, compress), back);
      EXPECT_EQ(back, s);
    }
  }
}

// Broken input in either direction becomes U+FFFD; the sentence-end cases show a lone surrogate, a
// cut sequence, an overlong form and an encoded surrogate.
TEST(Utf, ConvertsBothWaysAndReplacesBrokenInput) {
  std::u16string text = u"编号 a\u00e9 \U0001F600";
  EXPECT_EQ(jet::toUtf16(jet::toUtf8(text)), text);
  EXPECT_EQ(jet::toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
  EXPECT_EQ(jet::toUtf16("\xC3"), u"\uFFFD");           // cut sequence
  EXPECT_EQ(jet::toUtf16("\xC0\xAF"), u"\uFFFD");        // overlong
  EXPECT_EQ(jet::toUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
}

// The converters that reuse their output: runs of ASCII copied whole around
// other characters, nothing left of what the output held before.
TEST(Utf, AssigningReplacesTheOldTextAndKeepsAsciiRunsExact) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"", ""},
      {u"plain ascii", "plain ascii"},
      {u"ab\u00e9cd", "ab\xC3\xA9" "cd"},
      {u"\u7f16\u53f7 x", "\xE7\xBC\x96\xE5\x8F\xB7 x"},
      {u"x\U0001F600y\xD800", "x\xF0\x9F\x98\x80y\xEF\xBF\xBD"},  // a pair, then a lone surrogate at the end
      {u"\u00e9", "\xC3\xA9"},
  };
  // Both outputs begin longer than any case, so a leftover tail would fail the comparison.
  std::string utf8 = "left over from an earlier, longer field";
  std::u16string utf16 = u"left over from an earlier, longer field";
  for (const auto& [wide, narrow] : cases) {
    jet::assignUtf8(utf8, wide);
    EXPECT_EQ(utf8, narrow);
    if (narrow.find("\xEF\xBF\xBD") != std::string::npos) continue;  // U+FFFD does not come back as the surrogate
    jet::assignUtf16(utf16, narrow);
    EXPECT_EQ(utf16, wide);
  }
  // A cut sequence in the middle yields one U+FFFD, then the ASCII after it converts normally.
  jet::assignUtf16(utf16, "ok\xC3 then ascii");
  EXPECT_EQ(utf16, u"ok\uFFFD then ascii");
}

// The result is the offset of the first byte of the bad sequence, or npos when all of it is valid.
// For example, "ab\xC3" gives 2.
TEST(Utf, InvalidUtf8IsFoundWhereToUtf16WouldReplaceIt) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"", std::string::npos},
      {"编号 a\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD", std::string::npos},  // U+FFFD itself is valid
      {"\xF4\x8F\xBF\xBF", std::string::npos},                                 // U+10FFFF
      {"ab\xC3", 2},                                                           // cut sequence
      {"a\xE7\xBC", 1},                                                        // cut inside
      {"\xC0\xAF", 0},                                                         // overlong
      {"x\xE0\x80\xAF", 1},                                                    // overlong, three bytes
      {"\xED\xA0\x80", 0},                                                     // encoded surrogate
      {"\xF4\x90\x80\x80", 0},                                                 // past U+10FFFF
      {"ok\x80", 2},                                                           // stray continuation
      {"\xC3\xDC\xC2\xEB", 0},                                                 // 密码 in GBK
      {"\xFF", 0},
  };
  for (const auto& [text, at] : cases) {
    EXPECT_EQ(jet::findInvalidUtf8(text), at) << text;
    // Wherever an offset is reported, toUtf16 must have emitted a replacement character.
    if (at != std::string::npos) {
      EXPECT_NE(jet::toUtf16(text).find(u'\uFFFD'), std::u16string::npos) << text;
    }
  }
}

// -0 prints as "0". Exponent form starts at 1e21 and below 1e-6, so 0.000001 stays plain while
// 1e-7 does not. The float 1.1 widened to double shows its exact binary value.
TEST(JsonForms, NumbersAsJavaScriptPrintsThem) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"}, {-0.0, "0"}, {444.555, "444.555"}, {0.1, "0.1"}, {-2.5, "-2.5"},
      {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000"}, {1e-7, "1e-7"},
      {0.000001, "0.000001"}, {1.5e-10, "1.5e-10"}, {static_cast<double>(1.1f), "1.100000023841858"},
      {333333333.0, "333333333"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(notabix_db::jsNumber(c.v), c.text) << c.text;
}

// One input byte leaves two '=' of padding, two leave one and three leave none.
TEST(JsonForms, Base64) {
  struct Case {
    jet::Bytes in;
    const char* out;
  } cases[] = {{{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"},
               {{0xFF, 0x00, 0xFE, 0x01}, "/wD+AQ=="}};
  for (const auto& c : cases) EXPECT_EQ(notabix_db::base64(c.in), c.out);
}

TEST(JsonForms, StringsAreEscapedLikeJsonStringify) {
  std::ostringstream out;
  notabix_db::writeJsonString(out, std::u16string(u"a\"\\\r\n\t\x01 中\xD800"));
  EXPECT_EQ(out.str(), "\"a\\\"\\\\\\r\\n\\t\\u0001 中\\ud800\"");
}

}  // namespace
