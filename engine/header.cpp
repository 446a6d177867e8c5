/*
 * Checks and decodes the header page. looksLikeJetFile() tests the fixed start bytes and magic.
 * parseHeader() checks the version, unmasks a copy of the masked region with toggleHeaderMask()
 * and reads its fields. passwordMask() turns the creation date into the four bytes that
 * additionally hide the stored password. The page passed in is never changed; only the copy is
 * unmasked.
 */
#include "engine/header.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/rc4.h"

namespace jet {
namespace {

// Used only to word the unsupported-version error; any byte not listed gets a generic phrase.
std::string versionName(uint8_t version) {
  switch (version) {
    case 0: return "Jet 3 (Access 97)";
    case 1: return "Jet 4 (Access 2000-2003)";
    case 2: return "ACE 12 (Access 2007)";
    case 3: return "ACE 14 (Access 2010)";
    case 4: return "ACE 15 (Access 2013)";
    case 5: return "ACE 16 (Access 2016)";
    case 6: return "ACE 17 (Access 2019)";
    default: return "an unknown Jet/ACE version";
  }
}

}  // namespace

// RC4 XORs the data with a keystream, so the same call masks and unmasks. A new Rc4 for each call
// starts the keystream from its beginning every time.
void toggleHeaderMask(uint8_t* page) {
  Rc4 rc4(kHeaderMaskKey);
  rc4.apply(std::span<uint8_t>(page + kHeaderMaskOffset, kHeaderMaskSize));
}

std::array<uint8_t, 4> passwordMask(double creationDate) {
  // (int) of the date, as C truncates it; out-of-range values (damaged or
  // hostile headers) must not be undefined behaviour.
  int32_t key = 0;
  // Truncation toward zero: 36526.75 gives 36526 and -0.5 gives 0. NaN, infinities and values
  // outside the int32 range give key 0.
  if (std::isfinite(creationDate) && creationDate > -2147483648.0 && creationDate < 2147483648.0)
    key = static_cast<int32_t>(creationDate);
  uint32_t k = static_cast<uint32_t>(key);
  // The key's little-endian bytes: a key of 1000 (0x3E8) gives {0xE8, 0x03, 0, 0}.
  return {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
}

bool looksLikeJetFile(ByteSpan b) {
  // The length is checked first, so neither memcmp reads past the span.
  if (b.size() < kHeaderMagicOffset + kHeaderMagicSize) return false;
  if (std::memcmp(b.data(), kHeaderPageStart.data(), kHeaderPageStart.size()) != 0) return false;
  return std::memcmp(b.data() + kHeaderMagicOffset, kHeaderJetMagic, kHeaderMagicSize) == 0 ||
         std::memcmp(b.data() + kHeaderMagicOffset, kHeaderAceMagic, kHeaderMagicSize) == 0;
}

Header parseHeader(ByteSpan page) {
  if (!looksLikeJetFile(page))
    throw UnsupportedFormatError("not a Jet database: the file does not start with a Jet header");
  if (page.size() <= kHeaderVersionOffset)
    throw UnsupportedFormatError("not a Jet database: the header is cut short");
  Header h;
  h.version = page[kHeaderVersionOffset];
  if (h.version != kJet4Version)
    throw UnsupportedFormatError("unsupported database format: version byte " +
                                 std::to_string(h.version) + " is " + versionName(h.version) +
                                 "; only Jet 4 (version byte 1) is supported");
  // Checked after the version, so an unsupported version is reported as such even on a short page.
  if (page.size() < kJet4PageSize)
    throw FormatError("the header page is cut short (" + std::to_string(page.size()) + " bytes)");

  // Only the masked region is copied and unmasked.
  std::vector<uint8_t> clear(page.begin(), page.begin() + kHeaderMaskOffset + kHeaderMaskSize);
  toggleHeaderMask(clear.data());
  ByteSpan c(clear);
  h.codePage = u16At(c, kHeaderCodePageOffset, "header code page");
  h.encodingKey = u32At(c, kHeaderEncodingKeyOffset, "header encoding key");
  h.sortOrder = u16At(c, kHeaderSortOrderOffset, "header sort order");
  h.creationDate.days = f64At(c, kHeaderCreationDateOffset, "header creation date");

  auto mask = passwordMask(h.creationDate.days);
  std::u16string password;
  // The password is stored as UTF-16 little-endian. Byte i is XORed with mask[i % 4], so the mask
  // repeats every two characters. The first zero character ends it; a field without a zero yields
  // kHeaderPasswordBytes/2 characters.
  for (size_t i = 0; i < kHeaderPasswordBytes; i += 2) {
    uint8_t lo = clear[kHeaderPasswordOffset + i] ^ mask[i % 4];
    uint8_t hi = clear[kHeaderPasswordOffset + i + 1] ^ mask[(i + 1) % 4];
    char16_t ch = static_cast<char16_t>(lo | (hi << 8));
    if (ch == 0) break;
    password.push_back(ch);
  }
  h.password = toUtf8(password);
  return h;
}

}  // namespace jet
