// LIKE matching as the Jet 4 engine does it for OLE DB clients (ANSI-92
// wildcards), on UTF-16 text.
//
//   %        any run of characters, also none
//   _        exactly one character
//   [abc]    one character of the list; ranges such as [a-z]; a '-' first or
//            last in the list is itself
//   [!abc]   one character not in the list ('^' is an ordinary character)
//   []       nothing (matches the empty string)
//   anything else, including '*', '?', '#' and a lone ']', is itself
//
// Invariants:
//  - Nothing is escaped: a wildcard stays a wildcard wherever it comes from.
//    To find a literal '%', '_' or '[' one writes [%], [_] or [[].
//  - Letter case is ignored for every character of the Basic Multilingual
//    Plane (Latin-1, Greek, Cyrillic, full-width forms, ...), not just ASCII.
//    A character is one UTF-16 code unit.
//  - A malformed pattern (a '[' without its ']', a range running backwards)
//    throws LikePatternError when the pattern is compiled, never matches
//    silently.
//  - Matching takes O(text * pattern) time at worst, whatever the number of
//    '%': no backtracking across more than one '%' at a time.
//  - A run of plain characters after a '%' is looked for by the forms its
//    first character takes (every code unit that folds to it), many text
//    units at a time; only there is the rest compared, through the fold.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"

namespace jet {

// The case-insensitive form of a UTF-16 code unit (its lower-case form, with
// letters of several case variants brought together).
char16_t foldCase(char16_t c);
std::u16string foldCase(std::u16string_view text);

class LikePattern {
 public:
  explicit LikePattern(std::u16string_view pattern);  // throws LikePatternError
  bool matches(std::u16string_view text) const;
  // The same for text of one-byte characters, each byte the code unit
  // U+0000..U+00FF of its value (Latin-1): as matches() on the widened text.
  bool matchesLatin1(std::span<const uint8_t> text) const;
  // True when every text that starts with `prefix` matches: the pattern ends
  // in '%' and `prefix` matches already. A reader of a long text may stop
  // there.
  bool matchesEveryTextStartingWith(std::u16string_view prefix) const;

 private:
  struct Range {
    char16_t low, high;  // folded bounds, low <= high
    char16_t rawLow, rawHigh;
  };
  struct Atom {
    enum class Kind : uint8_t { Literal, AnyOne, Class } kind;
    bool negated = false;
    char16_t literal = 0;  // folded
    std::vector<Range> ranges;
    bool matches(char16_t c, char16_t folded) const;
  };
  // Fixed width: one character per atom. A segment of plain characters only
  // (the usual keyword) is also kept as its folded text for a tight loop,
  // and with the code units that fold to its first character, by which it
  // is looked for.
  struct Segment {
    std::vector<Atom> atoms;
    std::u16string folded;  // valid when plain
    bool plain = true;
    std::vector<char16_t> leadForms;  // plain and not empty: every unit that folds to folded[0]
    std::vector<uint8_t> leadLatin1;  // those of them below U+0100
    size_t size() const { return atoms.size(); }
    bool empty() const { return atoms.empty(); }
  };

  template <class Unit>
  static bool segmentMatchesAt(const Segment& segment, const Unit* text, const char16_t* fold);
  template <class Unit>
  bool matchUnits(const Unit* text, size_t size) const;

  // The pattern split at its '%' wildcards (runs of '%' count as one); with
  // a '%' there are at least two segments, the first and/or last maybe empty.
  std::vector<Segment> segments_;
  bool hasPercent_ = false;
};

// Convenience: compiles `pattern` and matches `text` against it.
bool likeMatches(std::u16string_view text, std::u16string_view pattern);

}  // namespace jet
