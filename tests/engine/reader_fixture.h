// Sample databases for the reader tests: each test works on its own copy in
// a fresh temporary folder, which it may patch byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace reader_test {

namespace fs = std::filesystem;
using FileBytes = std::vector<uint8_t>;

constexpr size_t kPage = 4096;

inline fs::path samplesDir() { return fs::path(NOTABIX_SAMPLES_DIR); }

// The password each sample carries, if any.
inline std::optional<std::string> samplePassword(const std::string& name) {
  if (name == "notes-2000.mdb") return "kvr.5190.qtz";
  if (name == "V2000_with-password.mdb") return "password";
  return std::nullopt;
}

inline FileBytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const FileBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline uint16_t get16(const FileBytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t get32(const FileBytes& b, size_t at) { return get16(b, at) | (uint32_t{get16(b, at + 2)} << 16); }
inline void put16(FileBytes& b, size_t at, uint16_t v) { b.at(at) = uint8_t(v); b.at(at + 1) = uint8_t(v >> 8); }
inline void put32(FileBytes& b, size_t at, uint32_t v) { put16(b, at, uint16_t(v)); put16(b, at + 2, uint16_t(v >> 16)); }

// Start of slot `slot`'s row on page `page` (flags stripped).
inline size_t rowStart(const FileBytes& b, uint32_t page, uint16_t slot) {
  return size_t{page} * kPage + (get16(b, size_t{page} * kPage + 14 + 2 * size_t{slot}) & 0x1FFF);
}

// A temporary folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    static std::mt19937_64 rng{std::random_device{}()};
    path_ = fs::temp_directory_path() / ("notabix-reader-" + std::to_string(rng()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

  // Copies sample `name` in; returns the copy's path.
  fs::path copySample(const std::string& name) const {
    fs::path to = path_ / name;
    fs::copy_file(samplesDir() / name, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return to;
  }
  // Writes `bytes` as file `name`; returns its path.
  fs::path write(const std::string& name, const FileBytes& bytes) const {
    fs::path to = path_ / name;
    writeFile(to, bytes);
    return to;
  }

 private:
  fs::path path_;
};

}  // namespace reader_test
