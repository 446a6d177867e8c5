// RC4 stream cipher. Jet 4 uses it to mask part of the header page (fixed
// key) and, in encrypted databases, every other page (key per page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace jet {

class Rc4 {
 public:
  explicit Rc4(std::span<const uint8_t> key);
  // XORs `data` with the next bytes of the key stream (encrypts and decrypts).
  void apply(std::span<uint8_t> data);

 private:
  uint8_t s_[256];
  uint8_t i_ = 0, j_ = 0;
};

}  // namespace jet
