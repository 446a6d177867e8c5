#include "engine/like.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NOTABIX_LIKE_SSE2 1
#endif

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

#ifdef NOTABIX_LIKE_SSE2
// Where in [from, end) the first unit equal to one of `count` needles is,
// sixteen bytes at a time, two blocks per step; `end` when none is. Text
// shorter than a block is left to the caller (returns `from`); the units
// after the last whole block are compared as the block of the text that
// ends at `end`, its units before `from` left out.
template <class Unit, size_t count>
size_t findAnyOfByBlocks(const Unit* text, size_t from, size_t end, const Unit* forms) {
  auto spread = [](Unit unit) {
    if constexpr (sizeof(Unit) == 1) return _mm_set1_epi8(static_cast<char>(unit));
    else return _mm_set1_epi16(static_cast<short>(unit));
  };
  auto equal = [](__m128i a, __m128i b) {
    if constexpr (sizeof(Unit) == 1) return _mm_cmpeq_epi8(a, b);
    else return _mm_cmpeq_epi16(a, b);
  };
  auto hits = [&](__m128i block, const __m128i* wanted) {
    __m128i hit = equal(block, wanted[0]);
    for (size_t k = 1; k < count; ++k) hit = _mm_or_si128(hit, equal(block, wanted[k]));
    return hit;
  };
  constexpr size_t kUnitsPerBlock = 16 / sizeof(Unit);
  __m128i wanted[count];
  for (size_t k = 0; k < count; ++k) wanted[k] = spread(forms[k]);
  auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)); };
  auto firstHit = [](unsigned mask) { return static_cast<size_t>(std::countr_zero(mask)) / sizeof(Unit); };
  for (; from + 2 * kUnitsPerBlock <= end; from += 2 * kUnitsPerBlock) {
    const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(hits(load(from), wanted)));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(hits(load(from + kUnitsPerBlock), wanted)));
    if ((low | high) == 0) continue;
    return from + (low ? firstHit(low) : kUnitsPerBlock + firstHit(high));
  }
  if (from + kUnitsPerBlock <= end) {
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits(load(from), wanted))))
      return from + firstHit(mask);
    from += kUnitsPerBlock;
  }
  if (from == end || end < kUnitsPerBlock) return from;
  const size_t last = end - kUnitsPerBlock;  // last < from: fewer than a block's units are left
  const unsigned seen = (1u << ((from - last) * sizeof(Unit))) - 1;
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits(load(last), wanted))) & ~seen;
  return mask ? last + firstHit(mask) : end;
}
#endif

// The first position in [from, end) whose unit is one of `forms`, or `end`.
// A keyword's first character is rare in most text, so nearly all of it is
// passed over here, many units at a time where the processor allows.
template <class Unit>
size_t findAnyOf(const Unit* text, size_t from, size_t end, const std::vector<Unit>& forms) {
#ifdef NOTABIX_LIKE_SSE2
  switch (forms.size()) {  // no code unit has more than four case forms
    case 0: return end;
    case 1: from = findAnyOfByBlocks<Unit, 1>(text, from, end, forms.data()); break;
    case 2: from = findAnyOfByBlocks<Unit, 2>(text, from, end, forms.data()); break;
    case 3: from = findAnyOfByBlocks<Unit, 3>(text, from, end, forms.data()); break;
    case 4: from = findAnyOfByBlocks<Unit, 4>(text, from, end, forms.data()); break;
    default: break;
  }
#endif
  for (; from < end; ++from)
    for (Unit form : forms)
      if (text[from] == form) return from;
  return end;
}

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
  const auto& table = foldTable();
  for (Segment& segment : segments_) {
    if (!segment.plain || segment.empty()) continue;
    const char16_t lead = segment.folded[0];
    if (table[lead] == lead) segment.leadForms.push_back(lead);
    for (const FoldPair& p : kFoldPairs)
      if (table[p.from] == lead) segment.leadForms.push_back(p.from);
    std::sort(segment.leadForms.begin(), segment.leadForms.end());
    segment.leadForms.erase(std::unique(segment.leadForms.begin(), segment.leadForms.end()), segment.leadForms.end());
    for (char16_t form : segment.leadForms)
      if (form < 0x100) segment.leadLatin1.push_back(static_cast<uint8_t>(form));
  }
}

template <class Unit>
bool LikePattern::segmentMatchesAt(const Segment& segment, const Unit* t, const char16_t* fold) {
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

template <class Unit>
bool LikePattern::matchUnits(const Unit* text, size_t size) const {
  const char16_t* fold = foldTable().data();
  const Segment& first = segments_.front();
  if (!hasPercent_) return size == first.size() && segmentMatchesAt(first, text, fold);

  // Pattern = first % middle... % last. The first segment is pinned to the
  // start and the last to the end; every middle segment takes its leftmost
  // place, which is always right for fixed-width segments and needs no
  // backtracking.
  const Segment& last = segments_.back();  // hasPercent_: at least two segments
  if (first.size() + last.size() > size) return false;
  if (!segmentMatchesAt(first, text, fold)) return false;
  size_t from = first.size();
  const size_t end = size - last.size();  // middle segments lie in [from, end)
  for (size_t s = 1; s + 1 < segments_.size(); ++s) {
    const Segment& middle = segments_[s];
    if (middle.size() > end - from) return false;
    const size_t lastStart = end - middle.size();
    if (middle.plain && !middle.empty()) {
      // A plain segment can only start where one of its first character's
      // forms is.
      const auto& forms = [&]() -> const auto& {
        if constexpr (sizeof(Unit) == 1) return middle.leadLatin1;
        else return middle.leadForms;
      }();
      for (;; ++from) {
        from = findAnyOf(text, from, lastStart + 1, forms);
        if (from > lastStart) return false;
        if (segmentMatchesAt(middle, text + from, fold)) break;
      }
    } else {
      while (!segmentMatchesAt(middle, text + from, fold))
        if (++from > lastStart) return false;
    }
    from += middle.size();
  }
  return segmentMatchesAt(last, text + end, fold);
}

bool LikePattern::matches(std::u16string_view text) const { return matchUnits(text.data(), text.size()); }

bool LikePattern::matchesLatin1(std::span<const uint8_t> text) const {
  return matchUnits(text.data(), text.size());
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
