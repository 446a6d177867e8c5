// Where the read side takes its pages from: straight from a Pager, or
// through a small cache for the length of one scan.
//
// A scan touches each data page once but a long-value page for many rows in
// a row (memo values written one after another share pages), so a few cached
// pages save most of the reads. The cache lives only as long as the scan, so
// it never outlives a change of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pager/pager.h"

namespace jet {

class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual PageRef get(uint32_t pageNumber) = 0;
  virtual uint32_t pageCount() const = 0;
  virtual uint32_t pageSize() const = 0;
};

class DirectPages final : public PageSource {
 public:
  explicit DirectPages(Pager& pager) : pager_(&pager) {}
  PageRef get(uint32_t pageNumber) override { return pager_->get(pageNumber); }
  uint32_t pageCount() const override { return pager_->pageCount(); }
  uint32_t pageSize() const override { return pager_->pageSize(); }

 private:
  Pager* pager_;
};

// Direct-mapped: page n lives in slot n % slots. A page it must read comes
// with up to `readAhead` pages after it in one file read (long values of
// rows read in order mostly lie in order too).
class CachedPages final : public PageSource {
 public:
  explicit CachedPages(Pager& pager, size_t slots = 64, uint32_t readAhead = 8)
      : pager_(&pager), slots_(slots), readAhead_(readAhead) {}
  PageRef get(uint32_t pageNumber) override {
    Slot& s = slots_[pageNumber % slots_.size()];
    if (!s.image || s.page != pageNumber) {
      s.image = pager_->get(pageNumber, readAhead_);
      s.page = pageNumber;
    }
    return s.image;
  }
  uint32_t pageCount() const override { return pager_->pageCount(); }
  uint32_t pageSize() const override { return pager_->pageSize(); }

 private:
  struct Slot {
    uint32_t page = 0;
    PageRef image;
  };
  Pager* pager_;
  std::vector<Slot> slots_;
  uint32_t readAhead_;
};

}  // namespace jet
