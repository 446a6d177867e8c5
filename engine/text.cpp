#include "engine/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/like.h"

namespace jet {
namespace {

constexpr uint8_t kCompressedMark0 = 0xFF, kCompressedMark1 = 0xFE;
constexpr size_t kCompressedMarkSize = 2;

}  // namespace

bool isCompressedText(ByteSpan stored) {
  return stored.size() >= kCompressedMarkSize && stored[0] == kCompressedMark0 && stored[1] == kCompressedMark1;
}

namespace {

// Writes the characters of `stored` to `room(most)`, which gives a place
// for at least `most` of them; returns how many there are. The one decoder
// of both forms, for every caller's kind of buffer.
template <class Room>
size_t decodeInto(ByteSpan stored, Room&& room) {
  const size_t n = stored.size();
  const uint8_t* p = stored.data();
  if (isCompressedText(stored)) {
    char16_t* const out = room(n - kCompressedMarkSize);  // never more characters than bytes
    char16_t* o = out;
    bool oneByte = true;
    size_t i = kCompressedMarkSize;
    while (i < n) {
      if (p[i] == 0) {  // switches mode; only ever at a character boundary
        oneByte = !oneByte;
        ++i;
      } else if (oneByte) {
        *o++ = static_cast<char16_t>(p[i]);
        ++i;
      } else if (i + 1 < n) {
        *o++ = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
        i += 2;
      } else {
        break;
      }
    }
    return static_cast<size_t>(o - out);
  }
  char16_t* const out = room(n / 2);
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 2) std::memcpy(out, p, n / 2 * 2);
  } else {
    for (size_t k = 0; k < n / 2; ++k) out[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
  }
  return n / 2;
}

}  // namespace

void decodeText(ByteSpan stored, std::u16string& out) {
  const size_t characters = decodeInto(stored, [&](size_t most) {
    out.resize(most);
    return out.data();
  });
  if (characters != out.size()) out.resize(characters);
}

bool storedTextMatches(ByteSpan stored, const LikePattern& pattern) {
  if (isCompressedText(stored)) {
    const ByteSpan characters = stored.subspan(kCompressedMarkSize);
    // No 00 byte: a single run of one-byte characters, U+0001..U+00FF.
    if (!std::memchr(characters.data(), 0, characters.size())) return pattern.matchesLatin1(characters);
  }
  // Decoded into a buffer that only grows: resizing a string to each text's
  // length would clear it first.
  thread_local std::u16string buffer;
  const size_t characters = decodeInto(stored, [](size_t most) {
    if (buffer.size() < most) buffer.resize(most);
    return buffer.data();
  });
  return pattern.matches(std::u16string_view(buffer.data(), characters));
}

Bytes encodeText(std::u16string_view text, bool compress) {
  // Sized once and filled by index rather than byte by byte, so that the
  // compiler can copy whole runs (an import encodes every note's text).
  const bool compressible =
      compress && std::none_of(text.begin(), text.end(), [](char16_t ch) { return ch == 0 || ch > 0xFF; });
  if (compressible) {
    Bytes out(text.size() + kCompressedMarkSize);
    out[0] = kCompressedMark0;
    out[1] = kCompressedMark1;
    for (size_t i = 0; i < text.size(); ++i) out[kCompressedMarkSize + i] = static_cast<uint8_t>(text[i]);
    return out;
  }
  Bytes out(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i]);
    out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return out;
}

}  // namespace jet
