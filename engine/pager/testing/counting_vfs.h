// The platform's files, counting the bytes written to a database and to its
// journal, the flushes and the database bytes read: what the write benchmarks
// report per operation, and what tests read to show that work was not done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/pager/vfs.h"

namespace jet::testing {

struct WriteCounts {
  uint64_t databaseBytes = 0, journalBytes = 0, syncs = 0;
  uint64_t databaseBytesRead = 0;
};

class CountingFile final : public jet::File {
 public:
  CountingFile(std::unique_ptr<jet::File> inner, uint64_t& bytes, uint64_t& syncs, uint64_t* bytesRead)
      : inner_(std::move(inner)), bytes_(bytes), syncs_(syncs), bytesRead_(bytesRead) {}
  size_t read(uint64_t o, void* b, size_t n) override {
    size_t got = inner_->read(o, b, n);
    if (bytesRead_) *bytesRead_ += got;
    return got;
  }
  void write(uint64_t o, const void* d, size_t n) override {
    inner_->write(o, d, n);
    bytes_ += n;
  }
  uint64_t size() override { return inner_->size(); }
  void truncate(uint64_t n) override { inner_->truncate(n); }
  void sync() override {
    inner_->sync();
    ++syncs_;
  }
  void lock() override { inner_->lock(); }
  void unlock() override { inner_->unlock(); }
  bool tryLock(jet::LockRange range, jet::LockMode mode) override { return inner_->tryLock(range, mode); }

 private:
  std::unique_ptr<jet::File> inner_;
  uint64_t& bytes_;
  uint64_t& syncs_;
  uint64_t* bytesRead_;  // null: reads are not counted (the journal's)
};

class CountingVfs final : public jet::Vfs {
 public:
  WriteCounts counts;
  std::unique_ptr<jet::File> open(const std::string& path, jet::OpenMode mode,
                                  jet::Removal removal = jet::Removal::Refused) override {
    const bool journal = path.size() > 8 && path.compare(path.size() - 8, 8, "-journal") == 0;
    return std::make_unique<CountingFile>(jet::Vfs::platform().open(path, mode, removal),
                                          journal ? counts.journalBytes : counts.databaseBytes, counts.syncs,
                                          journal ? nullptr : &counts.databaseBytesRead);
  }
  bool exists(const std::string& p) override { return jet::Vfs::platform().exists(p); }
  void remove(const std::string& p) override { jet::Vfs::platform().remove(p); }
  void replace(const std::string& f, const std::string& t) override { jet::Vfs::platform().replace(f, t); }
};

}  // namespace jet::testing
