// Pages of a database file. The engine reads every page through a Pager, so
// the layers above see fixed-size page images and never a file offset.
//
// Invariants:
//  - Page n occupies bytes [n * pageSize, (n + 1) * pageSize) of the file.
//  - get() returns a complete page image or throws FormatError: a page beyond
//    the end of the file, or a short last page, is an error, never a partial
//    image.
//  - A PageRef stays valid for as long as it is held, whatever else is read.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/vfs.h"

namespace jet {

// A database file that breaks the format's rules (damaged or hostile input).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using PageImage = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const PageImage>;

class Pager {
 public:
  Pager(std::unique_ptr<File> file, uint32_t pageSize);

  uint32_t pageSize() const { return pageSize_; }
  uint32_t pageCount() const { return pageCount_; }
  PageRef get(uint32_t pageNumber);

 private:
  std::unique_ptr<File> file_;
  uint32_t pageSize_;
  uint32_t pageCount_;
};

}  // namespace jet
