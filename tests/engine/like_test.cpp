// LIKE matching: the wildcards, classes and case rules that the note search
// and the category filter rely on.
#include "engine/like.h"
#include "engine/value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using jet::LikePattern;
using jet::LikePatternError;
using jet::likeMatches;

struct Case {
  const char16_t* text;
  const char16_t* pattern;
  bool expected;
};

std::string narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class LikeTable : public ::testing::TestWithParam<Case> {};

// Text of one-byte characters only, as the compressed stored form keeps it.
std::optional<std::vector<uint8_t>> latin1(std::u16string_view s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

TEST_P(LikeTable, MatchesAsJetDoes) {
  const Case& c = GetParam();
  EXPECT_EQ(likeMatches(c.text, c.pattern), c.expected)
      << "text \"" << narrow(c.text) << "\" LIKE \"" << narrow(c.pattern) << "\"";
  // The same text given as one-byte characters gets the same answer.
  if (const auto bytes = latin1(c.text)) {
    EXPECT_EQ(LikePattern(c.pattern).matchesLatin1(*bytes), c.expected)
        << "one-byte text \"" << narrow(c.text) << "\" LIKE \"" << narrow(c.pattern) << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wildcards, LikeTable,
    ::testing::Values(
        // '%': any run, also empty; several in a row act as one.
        Case{u"", u"%", true}, Case{u"", u"%%", true}, Case{u"abc", u"%", true},
        Case{u"abc", u"%b%", true}, Case{u"abc", u"%d%", false}, Case{u"abc", u"a%", true},
        Case{u"abc", u"%c", true}, Case{u"abc", u"%a", false}, Case{u"abc", u"a%%c", true},
        Case{u"abc", u"abc%", true}, Case{u"abc", u"%abc%", true}, Case{u"abc", u"%abcd%", false},
        Case{u"aXbXc", u"a%b%c", true}, Case{u"acb", u"a%b%c", false},
        // The last segment is pinned to the end even when it also occurs earlier.
        Case{u"abab", u"%ab", true}, Case{u"abax", u"%ab", false}, Case{u"aa", u"a%a", true},
        Case{u"a", u"a%a", false},
        // '_': exactly one character.
        Case{u"abc", u"a_c", true}, Case{u"ac", u"a_c", false}, Case{u"abbc", u"a_c", false},
        Case{u"", u"_", false}, Case{u"x", u"_", true}, Case{u"abc", u"%_", true},
        Case{u"abc", u"___", true}, Case{u"abc", u"____", false}, Case{u"abc", u"_%_%_", true},
        // No pattern: whole-text equality, case aside.
        Case{u"", u"", true}, Case{u"a", u"", false}, Case{u"", u"a", false}));

INSTANTIATE_TEST_SUITE_P(
    Classes, LikeTable,
    ::testing::Values(
        Case{u"b", u"[abc]", true}, Case{u"d", u"[abc]", false}, Case{u"m", u"[a-z]", true},
        Case{u"5", u"[a-z]", false}, Case{u"5", u"[0-9]", true}, Case{u"x5", u"x[0-9]", true},
        Case{u"k", u"[a-cx-z]", false}, Case{u"y", u"[a-cx-z]", true},
        // Negation with '!'; '^' is an ordinary character.
        Case{u"d", u"[!abc]", true}, Case{u"a", u"[!abc]", false}, Case{u"^", u"[^a]", true},
        Case{u"b", u"[^a]", false}, Case{u"5", u"[!a-z]", true}, Case{u"q", u"[!a-z]", false},
        // '-' first or last is itself.
        Case{u"-", u"[-a]", true}, Case{u"-", u"[a-]", true}, Case{u"b", u"[a-]", false},
        // Brackets make the wildcards literal; nothing else does.
        Case{u"50%", u"50[%]", true}, Case{u"500", u"50[%]", false}, Case{u"a_b", u"a[_]b", true},
        Case{u"axb", u"a[_]b", false}, Case{u"[x", u"[[]x", true},
        // A lone ']' and the other Jet 3 wildcards are plain characters here.
        Case{u"a]", u"a]", true}, Case{u"a*", u"a*", true}, Case{u"ab", u"a*", false},
        Case{u"a?", u"a?", true}, Case{u"ab", u"a?", false}, Case{u"#1", u"#1", true},
        Case{u"11", u"#1", false},
        // [] matches the empty string.
        Case{u"ab", u"a[]b", true}, Case{u"", u"[]", true}, Case{u"a", u"[]", false}));

INSTANTIATE_TEST_SUITE_P(
    CaseAndUnicode, LikeTable,
    ::testing::Values(
        Case{u"ABC", u"abc", true}, Case{u"abc", u"%B%", true}, Case{u"Q", u"[a-z]", true},
        Case{u"q", u"[A-Z]", true}, Case{u"Q", u"[!a-z]", false},
        // Latin-1, Greek, Cyrillic, full-width forms.
        Case{u"ÉCOLE", u"%école%", true}, Case{u"STRASSE Ä", u"%ä", true},
        Case{u"ΣΟΦΊΑ", u"σοφία", true}, Case{u"σοφίας", u"%Σ", true}, Case{u"МОСКВА", u"москва", true},
        Case{u"ＡＢＣ", u"ａｂｃ", true}, Case{u"K", u"k", true},
        // Distinct letters stay distinct.
        Case{u"e", u"é", false}, Case{u"a", u"ä", false},
        // Chinese text: the program's own search and filter patterns.
        Case{u"网站帐号", u"%帐号%", true}, Case{u"论坛帐号", u"%网站%", false},
        Case{u"QQ帐号", u"%qq%", true}, Case{u"备注\r\nZ9Q-4471 结束", u"%z9q-4471%", true},
        Case{u"备注\r\nZ9Q-4470", u"%Z9Q-4471%", false}, Case{u"第二行\r\n", u"%\r\n", true},
        // A keyword of spaces is searched for, spaces included.
        Case{u"a b", u"% %", true}, Case{u"ab", u"% %", false}));

// A keyword after '%' is looked for by every form of its first character,
// then compared in full: forms outside ASCII, first characters that occur
// before the keyword does, the keyword at either end and past a block of
// sixteen bytes.
INSTANTIATE_TEST_SUITE_P(
    KeywordSearch, LikeTable,
    ::testing::Values(
        Case{u"\u212Aelvin", u"%kelvin%", true}, Case{u"KELVIN", u"%\u212Aelvin%", true},
        Case{u"ΣΟΦΟΣ", u"%ς%", true}, Case{u"σοφος", u"%Σ%", true}, Case{u"ϑ", u"%Θ%", true},
        Case{u"ÉCOLE école", u"%école école%", true}, Case{u"ecole", u"%école%", false},
        Case{u"Ä", u"%ä", true}, Case{u"µ", u"%µ%", true}, Case{u"ÿ", u"%Ÿ%", true},
        // The first character met many times before the keyword, and once
        // without the rest of it.
        Case{u"z9z9z9z9z9z9z9z9z9z9z9z9z9z9z9q", u"%z9q%", true},
        Case{u"z9z9z9z9z9z9z9z9z9z9z9z9z9z9z9z", u"%z9q%", false},
        Case{u"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz9", u"%Z9%", true},
        // The keyword at the start, at the end, cut off by the end.
        Case{u"Z9Q-4471 then sixteen and more characters", u"%z9q-4471%", true},
        Case{u"sixteen and more characters, then Z9Q-4471", u"%z9q-4471%", true},
        Case{u"sixteen and more characters, then Z9Q-447", u"%z9q-4471%", false},
        Case{u"中文中文中文中文中文中文中文中文帐号", u"%帐号%", true},
        Case{u"中文中文中文中文中文中文中文中文帐", u"%帐号%", false},
        // The keyword's first character inside a pinned start, within a
        // block of the keyword's search: not found there.
        Case{u"kkkkkkxxxxxx", u"kkkkkk%k%", false}, Case{u"kkkkkkxxxxkx", u"kkkkkk%k%", true},
        Case{u"帐帐帐帐帐帐xxxxxx", u"帐帐帐帐帐帐%帐%", false},
        Case{u"kkkkkkkkkkkkxxxxxxxxxxxx", u"kkkkkkkkkkkk%k%", false},
        Case{u"kkkkkkkkkkkkxxxxxxxxxxkx", u"kkkkkkkkkkkk%k%", true},
        // Pinned ends around a keyword; the keyword may not overlap them.
        Case{u"abc-key-xyz", u"abc%KEY%xyz", true}, Case{u"abc-xyz", u"abc%c-x%xyz", false},
        Case{u"key", u"%key%key%", false}, Case{u"keykey", u"%key%key%", true},
        Case{u"a.key.b", u"_%key%_", true}, Case{u"key.b", u"_%key%_", false},
        // Classes and '_' after '%' are matched place by place.
        Case{u"note 7b", u"%[0-9][a-c]%", true}, Case{u"note 7d", u"%[0-9][a-c]%", false},
        Case{u"note 7d", u"%[!a-c]d", true}, Case{u"ab", u"%_b%", true}, Case{u"b", u"%_b%", false}));

// Every length and place around the block sizes of the fast search, in both
// forms of text: found where it was put, and not when its last character
// was changed.
TEST(LikePattern, FindsAKeywordAtEveryPlaceOfTextsOfEveryLength) {
  const LikePattern pattern(u"%Key!%");
  for (size_t length = 4; length <= 70; ++length) {
    for (size_t at = 0; at + 4 <= length; ++at) {
      std::u16string text(length, u'e');
      for (size_t k = 0; k < length; k += 3) text[k] = u'k';  // the first character, often
      text.replace(at, 4, u"kEY!");
      std::u16string missed = text;
      missed[at + 3] = u'?';
      SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
      EXPECT_TRUE(pattern.matches(text));
      EXPECT_FALSE(pattern.matches(missed));
      EXPECT_TRUE(pattern.matchesLatin1(*latin1(text)));
      EXPECT_FALSE(pattern.matchesLatin1(*latin1(missed)));
    }
  }
}

// In one-byte text a keyword is looked for by the one-byte forms of its
// first character, also when that character itself is wider.
TEST(LikePattern, OneByteTextTakesTheOneByteFormsOfAWideFirstCharacter) {
  EXPECT_TRUE(LikePattern(u"%\u212A9%").matchesLatin1(*latin1(u"xxK9")));  // KELVIN SIGN folds to k
  EXPECT_TRUE(LikePattern(u"%\u212A9%").matchesLatin1(*latin1(u"xxk9")));
  EXPECT_TRUE(LikePattern(u"%\u0178%").matchesLatin1(*latin1(u"\u00FF")));  // Ÿ and ÿ
  EXPECT_FALSE(LikePattern(u"%帐%").matchesLatin1(std::vector<uint8_t>(40, 'k')));
}

TEST(LikePattern, MalformedPatternsAreErrorsThatSayWhy) {
  for (const char16_t* bad : {u"[", u"abc[", u"%[a-z", u"a[!", u"[z-a]", u"x[9-0]%"}) {
    try {
      LikePattern pattern(bad);
      ADD_FAILURE() << "no error for \"" << narrow(bad) << "\"";
    } catch (const LikePatternError& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid pattern string"), std::string::npos) << e.what();
    }
  }
  try {
    LikePattern pattern(u"ab[cd");
  } catch (const LikePatternError& e) {
    EXPECT_NE(std::string(e.what()).find("character 3"), std::string::npos) << e.what();
  }
}

TEST(LikePattern, OneCompiledPatternMatchesManyTexts) {
  LikePattern pattern(u"%帐号%");
  EXPECT_TRUE(pattern.matches(u"银行帐号"));
  EXPECT_FALSE(pattern.matches(u"银行卡"));
  EXPECT_TRUE(pattern.matches(u"帐号"));
}

// A prefix decides a pattern only when every longer text matches too: the
// pattern ends in '%' and the prefix matches already.
TEST(LikePattern, APrefixDecidesOnlyWhatEveryLongerTextMatches) {
  struct Case {
    const char16_t* pattern;
    const char16_t* prefix;
    bool decided;
  } cases[] = {
      {u"%Z9Q%", u"abc z9q", true},    // found, case ignored
      {u"%Z9Q%", u"abc Z9", false},    // not yet: the rest may still hold it
      {u"%a%b%", u"xaxb", true},
      {u"%a%b%", u"xbxa", false},
      {u"%Z9Q", u"Z9Q", false},        // must end with it: more text may spoil it
      {u"Z9Q", u"Z9Q", false},
      {u"Z9Q%", u"Z9Qrest", true},
      {u"_%", u"", false},
      {u"%", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(jet::toUtf8(std::u16string(c.pattern)) + " / " + jet::toUtf8(std::u16string(c.prefix)));
    const LikePattern pattern(c.pattern);
    EXPECT_EQ(pattern.matchesEveryTextStartingWith(c.prefix), c.decided);
    // Whatever follows a deciding prefix matches.
    if (c.decided) EXPECT_TRUE(pattern.matches(std::u16string(c.prefix) + u"!tail%_"));
  }
}

// Many '%' against a near-miss text would take exponential time in a
// backtracking matcher; this one answers at once. (No timing assertion: the
// test would simply never finish.)
TEST(LikePattern, ManyPercentSignsDoNotBacktrackExponentially) {
  std::u16string pattern, text(20000, u'a');
  for (int i = 0; i < 2000; ++i) pattern += u"%a";
  pattern += u"%b";
  EXPECT_FALSE(likeMatches(text, pattern));
  text += u'b';
  EXPECT_TRUE(likeMatches(text, pattern));
}

TEST(FoldCase, CoversTheWholeBasicPlaneNotJustAscii) {
  EXPECT_EQ(jet::foldCase(u'A'), u'a');
  EXPECT_EQ(jet::foldCase(u'Ä'), u'ä');
  EXPECT_EQ(jet::foldCase(u'Ж'), u'ж');
  EXPECT_EQ(jet::foldCase(u'ς'), jet::foldCase(u'Σ'));
  EXPECT_EQ(jet::foldCase(u'\u212A'), u'k');  // KELVIN SIGN
  EXPECT_EQ(jet::foldCase(u'中'), u'中');
  EXPECT_EQ(jet::foldCase(u'1'), u'1');
}

}  // namespace
