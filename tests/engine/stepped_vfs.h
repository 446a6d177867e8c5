// A Vfs that runs a hook before every operation on a file (an open, a read,
// a write, a flush, a truncate, a lock, a removal or a rename): a racing
// writer at every step of a compaction or an export. The hook runs on the
// thread that does the operation and is not called again from inside itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/pager/vfs.h"

namespace engine_test {

class SteppedVfs final : public jet::Vfs {
 public:
  explicit SteppedVfs(jet::Vfs& inner) : inner_(inner) {}
  std::function<void()> onStep;

  std::unique_ptr<jet::File> open(const std::string& path, jet::OpenMode mode,
                                  jet::Removal removal = jet::Removal::Refused) override {
    step();
    return std::make_unique<SteppedFile>(*this, inner_.open(path, mode, removal));
  }
  std::unique_ptr<jet::File> createLike(const std::string& path, const std::string& like,
                                        jet::Removal removal = jet::Removal::Refused) override {
    step();
    return std::make_unique<SteppedFile>(*this, inner_.createLike(path, like, removal));
  }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  std::string resolve(const std::string& path) override { return inner_.resolve(path); }
  void remove(const std::string& path) override {
    step();
    inner_.remove(path);
  }
  void replace(const std::string& from, const std::string& to) override {
    step();
    inner_.replace(from, to);
  }

 private:
  class SteppedFile final : public jet::File {
   public:
    SteppedFile(SteppedVfs& vfs, std::unique_ptr<jet::File> inner) : vfs_(vfs), inner_(std::move(inner)) {}
    size_t read(uint64_t offset, void* buffer, size_t size) override {
      vfs_.step();
      return inner_->read(offset, buffer, size);
    }
    void write(uint64_t offset, const void* data, size_t size) override {
      vfs_.step();
      inner_->write(offset, data, size);
    }
    uint64_t size() override { return inner_->size(); }
    void truncate(uint64_t size) override {
      vfs_.step();
      inner_->truncate(size);
    }
    void sync() override {
      vfs_.step();
      inner_->sync();
    }
    void lock() override {
      vfs_.step();
      inner_->lock();
    }
    void unlock() override { inner_->unlock(); }
    bool tryLock(jet::LockRange range, jet::LockMode mode) override { return inner_->tryLock(range, mode); }

   private:
    SteppedVfs& vfs_;
    std::unique_ptr<jet::File> inner_;
  };
  void step() {
    if (onStep && !inStep_) {
      inStep_ = true;
      onStep();
      inStep_ = false;
    }
  }
  jet::Vfs& inner_;
  bool inStep_ = false;
};

}  // namespace engine_test
