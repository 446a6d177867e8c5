// What crash safety costs a user: one note added to a notes database of 1,000
// notes on a real file, side by side
//   durability:0  rollback journal, journal and database flushed (the normal case)
//   durability:1  pages flushed in place, no journal (not crash-safe)
//   durability:2  neither journal nor flush (not durable at all)
// Each iteration is one whole insert transaction, as the program makes it
// when a note is saved. The counters give the bytes written per insert to
// the database and to its journal, and the flushes.
//
// Run: build/native/bench/durability_bench [--benchmark_filter=...]
// The files live in the system's temporary folder; NOTABIX_BENCH_DIR picks
// another, e.g. a folder on the disk the database will live on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/create.h"
#include "engine/write_database.h"

namespace {

namespace fs = std::filesystem;
const std::string kPassword = "kvr.5190.qtz";

struct Counts {
  uint64_t databaseBytes = 0, journalBytes = 0, syncs = 0;
};

// The platform's files, counting what goes to them.
class CountingFile final : public jet::File {
 public:
  CountingFile(std::unique_ptr<jet::File> inner, uint64_t& bytes, uint64_t& syncs)
      : inner_(std::move(inner)), bytes_(bytes), syncs_(syncs) {}
  size_t read(uint64_t o, void* b, size_t n) override { return inner_->read(o, b, n); }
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

 private:
  std::unique_ptr<jet::File> inner_;
  uint64_t& bytes_;
  uint64_t& syncs_;
};

class CountingVfs final : public jet::Vfs {
 public:
  Counts counts;
  std::unique_ptr<jet::File> open(const std::string& path, jet::OpenMode mode) override {
    const bool journal = path.size() > 8 && path.compare(path.size() - 8, 8, "-journal") == 0;
    return std::make_unique<CountingFile>(jet::Vfs::platform().open(path, mode),
                                          journal ? counts.journalBytes : counts.databaseBytes, counts.syncs);
  }
  bool exists(const std::string& p) override { return jet::Vfs::platform().exists(p); }
  void remove(const std::string& p) override { jet::Vfs::platform().remove(p); }
  void replace(const std::string& f, const std::string& t) override { jet::Vfs::platform().replace(f, t); }
};

// A note like the ones people keep: short fields and a remark of a few lines.
jet::WritableDatabase::Fields note(uint64_t i) {
  return {{"分类", std::u16string(u"网站账号")},
          {"标题", u"账号 " + jet::toUtf16(std::to_string(i))},
          {"备注", u"用户名: user" + jet::toUtf16(std::to_string(i)) + u"\r\n密码: ********\r\n注册邮箱: a@b.c"}};
}

void BM_AddOneNote(benchmark::State& state) {
  const auto durability = static_cast<jet::Durability>(state.range(0));
  const char* chosen = std::getenv("NOTABIX_BENCH_DIR");
  const fs::path dir = fs::path(chosen ? chosen : fs::temp_directory_path().string()) /
                       ("notabix-durability-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string path = (dir / "_.udb").string();
  {
    jet::CreateOptions options;
    options.password = kPassword;
    jet::createDatabase(jet::Vfs::platform(), path, jet::notesTableSpec(), options);
    jet::WritableDatabase db = jet::WritableDatabase::open(path, kPassword, jet::Vfs::platform(), jet::Durability::None);
    db.batch("data", [&](jet::TableWriter& w) {
      for (uint64_t i = 0; i < 1000; ++i) {
        std::vector<jet::Value> row = jet::WritableDatabase::rowFromFields(w.definition(), note(i));
        w.insert(row);
      }
    });
  }
  CountingVfs vfs;
  {
    jet::WritableDatabase db = jet::WritableDatabase::open(path, kPassword, vfs, durability);
    vfs.counts = {};
    uint64_t i = 1000;
    for (auto _ : state) db.insert("data", note(++i));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_bytes"] = benchmark::Counter(static_cast<double>(vfs.counts.databaseBytes) / n);
  state.counters["journal_bytes"] = benchmark::Counter(static_cast<double>(vfs.counts.journalBytes) / n);
  state.counters["flushes"] = benchmark::Counter(static_cast<double>(vfs.counts.syncs) / n);
  state.SetItemsProcessed(state.iterations());
  fs::remove_all(dir);
}

BENCHMARK(BM_AddOneNote)
    ->ArgName("durability")
    ->Arg(static_cast<int>(jet::Durability::Journal))
    ->Arg(static_cast<int>(jet::Durability::SyncOnly))
    ->Arg(static_cast<int>(jet::Durability::None))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
