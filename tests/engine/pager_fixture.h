// Small databases of recognisable pages for the pager tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pager/pager.h"
#include "tests/engine/told_notices.h"

namespace pager_test {

constexpr uint32_t kPageSize = 4096;
inline const std::string kDb = "dir/_.udb";
inline const std::string kJournal = "dir/_.udb-journal";

using Bytes = std::vector<uint8_t>;

// Every byte depends on the page number, the byte's position and `tag`, so a
// page written to the wrong place, or half written, never looks right.
inline void fillPage(uint8_t* page, uint32_t pageNumber, uint32_t tag, uint32_t pageSize = kPageSize) {
  uint32_t x = pageNumber * 2654435761u ^ (tag * 40503u + 17u);
  for (uint32_t i = 0; i < pageSize; ++i) {
    x = x * 1103515245u + 12345u;
    page[i] = static_cast<uint8_t>(x >> 16);
  }
}

inline Bytes makeDatabase(uint32_t pages, uint32_t tag = 0, uint32_t pageSize = kPageSize) {
  Bytes bytes(size_t{pages} * pageSize);
  for (uint32_t p = 0; p < pages; ++p) fillPage(bytes.data() + size_t{p} * pageSize, p, tag, pageSize);
  return bytes;
}

inline Bytes pageOf(const Bytes& file, uint32_t pageNumber, uint32_t pageSize = kPageSize) {
  return Bytes(file.begin() + size_t{pageNumber} * pageSize, file.begin() + size_t{pageNumber + 1} * pageSize);
}

// Which of the expected states a file is, or -1.
inline int whichState(const Bytes& file, const std::vector<Bytes>& states) {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i] == file) return static_cast<int>(i);
  return -1;
}

// `options` with its notices told to `told`.
inline jet::PagerOptions toldTo(notice_log::Notices& told, jet::PagerOptions options = jet::PagerOptions(kPageSize)) {
  options.onNotice = told.sink();
  return options;
}

inline bool contains(const std::vector<std::string>& texts, const std::string& fragment) {
  for (const std::string& text : texts)
    if (text.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace pager_test
