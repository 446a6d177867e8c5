#include "engine/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace jet {

void decodeText(ByteSpan stored, std::u16string& out) {
  size_t n = stored.size();
  const uint8_t* p = stored.data();
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    out.resize(n - 2);  // never more characters than bytes
    char16_t* o = out.data();
    bool compressed = true;
    size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {  // switches mode; only ever at a character boundary
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        *o++ = static_cast<char16_t>(p[i]);
        ++i;
      } else if (i + 1 < n) {
        *o++ = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
        i += 2;
      } else {
        break;
      }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return;
  }
  out.resize(n / 2);
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 2) std::memcpy(out.data(), p, n / 2 * 2);
  } else {
    for (size_t k = 0; k < n / 2; ++k) out[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
  }
}

Bytes encodeText(std::u16string_view text, bool compress) {
  // Sized once and filled by index rather than byte by byte, so that the
  // compiler can copy whole runs (an import encodes every note's text).
  const bool compressible =
      compress && std::none_of(text.begin(), text.end(), [](char16_t ch) { return ch == 0 || ch > 0xFF; });
  if (compressible) {
    Bytes out(text.size() + 2);
    out[0] = 0xFF;
    out[1] = 0xFE;
    for (size_t i = 0; i < text.size(); ++i) out[2 + i] = static_cast<uint8_t>(text[i]);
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
