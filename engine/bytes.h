// Bounds-checked access to bytes taken from a database file.
//
// Multi-byte numbers in a Jet file are little-endian, except inside index
// entries: their keys and their row and child pointers are big-endian, so
// that entries sort by their bytes. Reads go through these helpers so that an
// offset or length taken from a damaged file throws FormatError (naming what
// was read) instead of reading past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "engine/errors.h"

namespace jet {

using ByteSpan = std::span<const uint8_t>;

[[noreturn]] inline void throwOutOfRange(const char* what, size_t offset, size_t size, size_t limit) {
  throw FormatError(std::string(what) + ": " + std::to_string(size) + " bytes at offset " +
                    std::to_string(offset) + " lie outside the " + std::to_string(limit) +
                    " bytes available");
}

// The sub-range [offset, offset + size) of `bytes`, or FormatError.
inline ByteSpan slice(ByteSpan bytes, size_t offset, size_t size, const char* what) {
  if (offset > bytes.size() || size > bytes.size() - offset)
    throwOutOfRange(what, offset, size, bytes.size());
  return bytes.subspan(offset, size);
}

inline uint8_t u8At(ByteSpan b, size_t offset, const char* what) { return slice(b, offset, 1, what)[0]; }
inline uint16_t u16At(ByteSpan b, size_t offset, const char* what) {
  auto s = slice(b, offset, 2, what);
  return static_cast<uint16_t>(s[0] | (s[1] << 8));
}
inline uint32_t u24At(ByteSpan b, size_t offset, const char* what) {
  auto s = slice(b, offset, 3, what);
  return uint32_t{s[0]} | (uint32_t{s[1]} << 8) | (uint32_t{s[2]} << 16);
}
inline uint32_t u32At(ByteSpan b, size_t offset, const char* what) {
  auto s = slice(b, offset, 4, what);
  return uint32_t{s[0]} | (uint32_t{s[1]} << 8) | (uint32_t{s[2]} << 16) | (uint32_t{s[3]} << 24);
}
inline uint64_t u64At(ByteSpan b, size_t offset, const char* what) {
  return uint64_t{u32At(b, offset, what)} | (uint64_t{u32At(b, offset + 4, what)} << 32);
}
inline double f64At(ByteSpan b, size_t offset, const char* what) {
  uint64_t bits = u64At(b, offset, what);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline float f32At(ByteSpan b, size_t offset, const char* what) {
  uint32_t bits = u32At(b, offset, what);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Big-endian (index entries).
inline uint32_t be24At(ByteSpan b, size_t offset, const char* what) {
  auto s = slice(b, offset, 3, what);
  return (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | uint32_t{s[2]};
}
inline uint32_t be32At(ByteSpan b, size_t offset, const char* what) {
  auto s = slice(b, offset, 4, what);
  return (uint32_t{s[0]} << 24) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 8) | uint32_t{s[3]};
}

// Unchecked stores for building pages in memory (the caller sized the buffer).
inline void putU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putU24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void putU32(uint8_t* p, uint32_t v) { putU16(p, uint16_t(v)); putU16(p + 2, uint16_t(v >> 16)); }
inline void putBe24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void putBe32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); putBe24(p + 1, v); }

}  // namespace jet
