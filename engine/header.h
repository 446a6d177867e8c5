// Reading the header page (page 0) of a Jet 4 file: version, code page,
// encoding key, sort order, creation date and the masked password. The page
// layout is drawn in jet_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/bytes.h"
#include "engine/jet_format.h"
#include "engine/errors.h"
#include "engine/value.h"

namespace jet {

struct Header {
  uint8_t version = 0;
  uint16_t codePage = 0;
  uint32_t encodingKey = 0;  // 0: pages are stored in the clear
  uint16_t sortOrder = 0;
  DateTime creationDate;
  std::string password;  // UTF-8; empty when the file has none
};

// XORs the masked header region of a page-0 image with the fixed RC4 stream;
// applying it twice restores the original. `page` must hold at least
// kHeaderMaskOffset + kHeaderMaskSize bytes.
void toggleHeaderMask(uint8_t* page);

// The 4 bytes the password field is XOR-ed with, from the creation date.
std::array<uint8_t, 4> passwordMask(double creationDate);

// Reads the header of a page-0 image (as stored, still masked). Throws
// UnsupportedFormatError for another version or no Jet file, FormatError for a
// damaged header.
Header parseHeader(ByteSpan page);

// What a page 0 must begin with to be a Jet file; also for sniffing.
bool looksLikeJetFile(ByteSpan firstBytes);

}  // namespace jet
