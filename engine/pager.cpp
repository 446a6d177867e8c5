#include "engine/pager.h"

namespace jet {

Pager::Pager(std::unique_ptr<File> file, uint32_t pageSize)
    : file_(std::move(file)), pageSize_(pageSize) {
  uint64_t bytes = file_->size();
  pageCount_ = static_cast<uint32_t>(bytes / pageSize_);
}

PageRef Pager::get(uint32_t pageNumber) {
  if (pageNumber >= pageCount_)
    throw FormatError("page " + std::to_string(pageNumber) + " lies beyond the end of the file (" +
                      std::to_string(pageCount_) + " pages)");
  auto image = std::make_shared<PageImage>(pageSize_);
  size_t got = file_->read(uint64_t{pageNumber} * pageSize_, image->data(), pageSize_);
  if (got != pageSize_)
    throw FormatError("page " + std::to_string(pageNumber) + " is cut short");
  return image;
}

}  // namespace jet
