// The header page (page 0) of a Jet 4 file.
//
// Layout (offsets in the page):
//   0x00      page type 0x00, then 01 00 00
//   0x04      "Standard Jet DB\0" (ACE files: "Standard ACE DB\0")
//   0x14      version: 0 Jet 3, 1 Jet 4, 2 and above ACE (Access 2007+)
//   0x18-0x97 masked: XOR-ed with the RC4 key stream of key C7 DA 39 6B
//     0x3C    code page (2 bytes)
//     0x3E    encoding key (4 bytes); non-zero when pages 1.. are RC4-encrypted
//     0x42    database password: 20 UTF-16LE characters, XOR-ed again with the
//             4 little-endian bytes of (int) creation date, repeated
//     0x6E    default sort order (2 bytes) and its version
//     0x72    creation date (Jet date double)
// Jet 4 pages are 4096 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/bytes.h"
#include "engine/errors.h"
#include "engine/value.h"

namespace jet {

inline constexpr uint32_t kJet4PageSize = 4096;
inline constexpr uint8_t kJet4Version = 1;
inline constexpr size_t kHeaderVersionOffset = 0x14;
inline constexpr size_t kHeaderMaskOffset = 0x18;
inline constexpr size_t kHeaderMaskSize = 128;
inline constexpr size_t kHeaderCodePageOffset = 0x3C;
inline constexpr size_t kHeaderEncodingKeyOffset = 0x3E;
inline constexpr size_t kHeaderPasswordOffset = 0x42;
inline constexpr size_t kHeaderPasswordBytes = 40;
inline constexpr size_t kHeaderSortOrderOffset = 0x6E;
inline constexpr size_t kHeaderCreationDateOffset = 0x72;
inline constexpr std::array<uint8_t, 4> kHeaderMaskKey{0xC7, 0xDA, 0x39, 0x6B};

struct Header {
  uint8_t version = 0;
  uint16_t codePage = 0;
  uint32_t encodingKey = 0;  // 0: pages are stored in the clear
  uint16_t sortOrder = 0;
  DateTime creationDate;
  std::string password;  // UTF-8; empty when the file has none
};

// XORs the masked header region of a page-0 image with the fixed RC4 stream;
// applying it twice restores the original. `page` must hold at least 0x98 bytes.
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
