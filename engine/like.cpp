#include "engine/like.h"

#include <algorithm>
#include <array>
#include <memory>

namespace jet {
namespace {

struct FoldPair {
  char16_t from, to;
};
constexpr FoldPair kFoldPairs[] = {
#include "engine/case_fold_table.inc"
};

// One 128 KiB table, built on first use: folding is on the path of every
// character of every row a search reads.
const std::array<char16_t, 0x10000>& foldTable() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<char16_t, 0x10000>>();
    for (uint32_t c = 0; c < 0x10000; ++c) (*t)[c] = static_cast<char16_t>(c);
    for (const FoldPair& p : kFoldPairs) (*t)[p.from] = p.to;
    return t;
  }();
  return *table;
}

std::string position(size_t at) { return std::to_string(at + 1); }

}  // namespace

char16_t foldCase(char16_t c) { return foldTable()[c]; }

std::u16string foldCase(std::u16string_view text) {
  const auto& table = foldTable();
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = table[text[i]];
  return out;
}

bool LikePattern::Atom::matches(char16_t c, char16_t folded) const {
  switch (kind) {
    case Kind::Literal:
      return folded == literal;
    case Kind::AnyOne:
      return true;
    case Kind::Class: {
      bool inside = false;
      for (const Range& r : ranges) {
        // A range holds a character in either its own or its folded form, so
        // [a-z] takes 'Q' and [A-Z] takes 'q'.
        if ((folded >= r.low && folded <= r.high) || (c >= r.rawLow && c <= r.rawHigh)) {
          inside = true;
          break;
        }
      }
      return inside != negated;
    }
  }
  return false;
}

LikePattern::LikePattern(std::u16string_view pattern) {
  segments_.emplace_back();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == u'%') {
      hasPercent_ = true;
      if (!segments_.back().empty() || segments_.size() == 1) segments_.emplace_back();
      continue;
    }
    Atom atom{};
    if (c == u'_') {
      atom.kind = Atom::Kind::AnyOne;
    } else if (c == u'[') {
      size_t close = pattern.find(u']', i + 1);
      if (close == std::u16string_view::npos)
        throw LikePatternError("Invalid pattern string: the '[' at character " + position(i) +
                               " has no closing ']'");
      std::u16string_view body = pattern.substr(i + 1, close - i - 1);
      i = close;
      if (body.empty()) continue;  // [] matches the empty string
      atom.kind = Atom::Kind::Class;
      if (body.front() == u'!') {
        atom.negated = true;
        body.remove_prefix(1);
      }
      for (size_t k = 0; k < body.size(); ++k) {
        char16_t low = body[k], high = low;
        if (k + 2 < body.size() && body[k + 1] == u'-') {
          high = body[k + 2];
          if (high < low)
            throw LikePatternError("Invalid pattern string: the range '" +
                                   std::string(1, low < 0x80 ? static_cast<char>(low) : '?') + "-" +
                                   std::string(1, high < 0x80 ? static_cast<char>(high) : '?') +
                                   "' runs backwards");
          k += 2;
        }
        char16_t foldedLow = foldCase(low), foldedHigh = foldCase(high);
        if (foldedHigh < foldedLow) std::swap(foldedLow, foldedHigh);
        atom.ranges.push_back({foldedLow, foldedHigh, low, high});
      }
    } else {
      atom.kind = Atom::Kind::Literal;
      atom.literal = foldCase(c);
    }
    Segment& segment = segments_.back();
    if (atom.kind == Atom::Kind::Literal) segment.folded += atom.literal;
    else segment.plain = false;
    segment.atoms.push_back(std::move(atom));
  }
}

bool LikePattern::segmentMatchesAt(const Segment& segment, std::u16string_view text, size_t at,
                                   const char16_t* fold) {
  const char16_t* t = text.data() + at;
  if (segment.plain) {
    const char16_t* want = segment.folded.data();
    for (size_t k = 0; k < segment.folded.size(); ++k)
      if (fold[t[k]] != want[k]) return false;
    return true;
  }
  for (size_t k = 0; k < segment.atoms.size(); ++k)
    if (!segment.atoms[k].matches(t[k], fold[t[k]])) return false;
  return true;
}

bool LikePattern::matches(std::u16string_view text) const {
  const char16_t* fold = foldTable().data();
  const Segment& first = segments_.front();
  if (!hasPercent_)
    return text.size() == first.size() && segmentMatchesAt(first, text, 0, fold);

  // Pattern = first % middle... % last. The first segment is pinned to the
  // start and the last to the end; every middle segment takes its leftmost
  // place, which is always right for fixed-width segments and needs no
  // backtracking.
  const Segment& last = segments_.back();  // hasPercent_: at least two segments
  if (first.size() + last.size() > text.size()) return false;
  if (!segmentMatchesAt(first, text, 0, fold)) return false;
  size_t from = first.size();
  const size_t end = text.size() - last.size();  // middle segments lie in [from, end)
  for (size_t s = 1; s + 1 < segments_.size(); ++s) {
    const Segment& middle = segments_[s];
    bool found = false;
    // A plain segment can only start where its first character is.
    const bool byLead = middle.plain && !middle.empty();
    const char16_t lead = byLead ? middle.folded[0] : 0;
    for (; from + middle.size() <= end; ++from) {
      if (byLead && fold[text[from]] != lead) continue;
      if (segmentMatchesAt(middle, text, from, fold)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    from += middle.size();
  }
  return segmentMatchesAt(last, text, end, fold);
}

bool LikePattern::matchesEveryTextStartingWith(std::u16string_view prefix) const {
  // Every segment keeps the place it found in `prefix`, and the empty last
  // one matches at any end.
  return hasPercent_ && segments_.back().empty() && matches(prefix);
}

bool likeMatches(std::u16string_view text, std::u16string_view pattern) {
  return LikePattern(pattern).matches(text);
}

}  // namespace jet
