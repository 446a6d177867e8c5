// The bytes of "class.dat": how they split into entries and how entries are
// written back. The code page is GBK (936), as on the systems the program is
// made for, converted here with iconv.
#include <iconv.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "categories/category_file_format.h"

namespace {

using categories::AnsiCodec;
using categories::FormatCategoryFile;
using categories::ParseCategoryFile;

// One iconv call converts the whole input, and any failure throws. The buffer allows 4 output
// bytes per input byte plus 4; for example, 6 GBK bytes get a 28-byte buffer, of which "QQ帐号" uses
// 16 bytes with a 4-byte wchar_t.
std::string Convert(const char* to, const char* from, const char* data, std::size_t size) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open signals failure with (iconv_t)-1, not with null.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv conversion");
  std::string out(size * 4 + 4, '\0');
  // iconv takes char**, hence the const_cast; iconv only reads through the input pointer.
  char* in = const_cast<char*>(data);
  char* put = out.data();
  std::size_t in_left = size, out_left = out.size();
  std::size_t result = iconv(cd, &in, &in_left, &put, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv failed");
  // out_left is the unused space, so subtracting it leaves exactly the bytes written.
  out.resize(out.size() - out_left);
  return out;
}

// The decoder and encoder go through iconv's WCHAR_T, so a byte count divided by sizeof(wchar_t)
// is a character count.
const AnsiCodec kGbk{
    [](std::string_view bytes) {
      std::string wide = Convert("WCHAR_T", "CP936", bytes.data(), bytes.size());
      return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size() / sizeof(wchar_t));
    },
    [](std::wstring_view text) {
      return Convert("CP936", "WCHAR_T", reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    },
};

using Entries = std::vector<std::wstring>;

// "QQ帐号" and "帐号" in GBK.
const std::string kQQ = "QQ\xd5\xca\xba\xc5";
const std::string kZhangHao = "\xd5\xca\xba\xc5";

// Five entries are four double-byte characters (8 bytes) and one is "QQ" plus two (6 bytes).
// Adding CR LF to each gives 5 × 10 + 8 = 58 bytes.
TEST(CategoryFileFormat, TheSixDefaultCategoriesMakeTheFiftyEightByteFile) {
  const Entries defaults{L"网站帐号", L"论坛帐号", L"邮箱帐号", L"QQ帐号", L"银行帐号", L"游戏帐号"};
  const std::string expected =
      "\xcd\xf8\xd5\xbe\xd5\xca\xba\xc5\r\n"
      "\xc2\xdb\xcc\xb3\xd5\xca\xba\xc5\r\n"
      "\xd3\xca\xcf\xe4\xd5\xca\xba\xc5\r\n"
      "\x51\x51\xd5\xca\xba\xc5\r\n"
      "\xd2\xf8\xd0\xd0\xd5\xca\xba\xc5\r\n"
      "\xd3\xce\xcf\xb7\xd5\xca\xba\xc5\r\n";
  const std::string bytes = FormatCategoryFile(defaults, kGbk);
  EXPECT_EQ(bytes.size(), 58u);
  EXPECT_EQ(bytes, expected);
  // Parsing the written bytes must give back the same six entries in the same order.
  EXPECT_EQ(ParseCategoryFile(bytes, kGbk), defaults);
}

TEST(CategoryFileFormat, ReadingSplitsAtEveryKindOfLineEndAndStopsAtTheFirstNul) {
  // The NUL cases use the length-taking string constructor, because a literal would end at its
  // first NUL.
  struct Case {
    const char* what;
    std::string bytes;
    Entries entries;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {L"a", L"b"}},
      {"lone LF", "a\nb\n", {L"a", L"b"}},
      {"lone CR", "a\rb\r", {L"a", L"b"}},
      {"LF CR is two line ends", "a\n\rb\r\n", {L"a", L"", L"b"}},
      {"last line without a line end", "a\r\nb", {L"a", L"b"}},
      {"blank line inside", "a\r\n\r\nb\r\n", {L"a", L"", L"b"}},
      {"only a line end", "\r\n", {L""}},
      {"NUL inside a line", std::string("a\r\nb\0c\r\nd\r\n", 11), {L"a", L"b"}},
      {"NUL at a line start", std::string("a\r\n\0b\r\n", 7), {L"a"}},
      {"NUL first", std::string("\0a\r\n", 4), {}},
      {"spaces and case kept, duplicates stay", " QQ \r\nqq\r\nqq\r\n", {L" QQ ", L"qq", L"qq"}},
      {"double-byte text", kQQ + "\n" + kZhangHao, {L"QQ帐号", L"帐号"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCategoryFile(c.bytes, kGbk), c.entries) << c.what;
}

// An empty entry still gets its CR LF. In the round trip, "a\nb\rc\n\rd" parses to a, b, c, an
// empty entry (LF then CR is two line ends) and d, and each is written with CR LF.
TEST(CategoryFileFormat, WritingPutsCrLfAfterEveryEntryAndNothingForNoEntries) {
  EXPECT_EQ(FormatCategoryFile(Entries{}, kGbk), "");
  EXPECT_EQ(FormatCategoryFile(Entries{L""}, kGbk), "\r\n");
  EXPECT_EQ(FormatCategoryFile(Entries{L"QQ帐号 ", L"", L"帐号"}, kGbk), kQQ + " \r\n\r\n" + kZhangHao + "\r\n");
  // Whatever line ends a file came with, writing back its entries gives CR LF.
  EXPECT_EQ(FormatCategoryFile(ParseCategoryFile("a\nb\rc\n\rd", kGbk), kGbk), "a\r\nb\r\nc\r\n\r\nd\r\n");
}

}  // namespace
