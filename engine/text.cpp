#include "engine/text.h"

namespace jet {

void decodeText(ByteSpan stored, std::u16string& out) {
  out.clear();
  size_t i = 0, n = stored.size();
  if (n >= 2 && stored[0] == 0xFF && stored[1] == 0xFE) {
    out.reserve(n - 2);
    bool compressed = true;
    i = 2;
    while (i < n) {
      if (stored[i] == 0) {  // switches mode; only ever at a character boundary
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out.push_back(static_cast<char16_t>(stored[i]));
        ++i;
      } else if (i + 1 < n) {
        out.push_back(static_cast<char16_t>(stored[i] | (stored[i + 1] << 8)));
        i += 2;
      } else {
        break;
      }
    }
    return;
  }
  out.resize(n / 2);
  for (size_t k = 0; k < n / 2; ++k)
    out[k] = static_cast<char16_t>(stored[2 * k] | (stored[2 * k + 1] << 8));
}

Bytes encodeText(std::u16string_view text, bool compress) {
  Bytes out;
  bool compressible = compress;
  for (char16_t ch : text)
    if (ch == 0 || ch > 0xFF) compressible = false;
  if (compressible) {
    out.reserve(text.size() + 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t ch : text) out.push_back(static_cast<uint8_t>(ch));
    return out;
  }
  out.reserve(text.size() * 2);
  for (char16_t ch : text) {
    out.push_back(static_cast<uint8_t>(ch));
    out.push_back(static_cast<uint8_t>(ch >> 8));
  }
  return out;
}

}  // namespace jet
