// A reference to one row slot: 4 bytes on disk, the slot number in the low
// byte and the page number in the upper three (little-endian). Used by usage
// maps, overflow rows and long values. All zero means "none".
#pragma once

#include <cstdint>
#include <string>

namespace jet {

struct RowPointer {
  uint32_t page = 0;
  uint8_t row = 0;

  static RowPointer fromRaw(uint32_t raw) { return {raw >> 8, static_cast<uint8_t>(raw & 0xFF)}; }
  uint32_t raw() const { return (page << 8) | row; }
  bool isNone() const { return page == 0 && row == 0; }
  std::string describe() const { return "row " + std::to_string(row) + " of page " + std::to_string(page); }
  bool operator==(const RowPointer&) const = default;
};

}  // namespace jet
