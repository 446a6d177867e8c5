// The price of durability: one small transaction (three pages changed) on a
// real file, with the rollback journal and its syncs, with syncs alone, and
// with neither; and the same on the in-memory file system, which leaves only
// the CPU work of journaling (copies and checksums).
//
// Run: build/native/bench/pager_bench [--benchmark_filter=...]
// The real file lives in the system's temporary folder (NOTABIX_BENCH_DIR to
// choose another, e.g. a folder on the disk the database will live on).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/pager/pager.h"
#include "engine/pager/testing/vfs_fault.h"

namespace {

namespace fs = std::filesystem;
using jet::Durability;
using jet::OpenMode;
using jet::Pager;
using jet::Transaction;

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kPages = 256;  // a 1 MB database

std::vector<uint8_t> initialBytes() {
  std::vector<uint8_t> bytes(size_t{kPages} * kPageSize);
  std::mt19937 random(1);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void changeThreePages(Pager& pager, uint32_t round) {
  Transaction t(pager);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t page = (round * 7 + i * 61) % kPages;
    t.modify(page)[round % kPageSize] ^= static_cast<uint8_t>(round | 1);
  }
  t.commit();
}

void BM_SmallTransactionOnDisk(benchmark::State& state) {
  const auto durability = static_cast<Durability>(state.range(0));
  const char* chosen = std::getenv("NOTABIX_BENCH_DIR");
  fs::path dir = fs::path(chosen ? chosen : fs::temp_directory_path().string()) /
                 ("notabix-pager-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string path = (dir / "_.udb").string();
  {
    std::vector<uint8_t> bytes = initialBytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  {
    jet::PagerOptions options(kPageSize);
    options.durability = durability;
    Pager pager = Pager::open(jet::Vfs::platform(), path, OpenMode::ReadWrite, options);
    uint32_t round = 0;
    for (auto _ : state) changeThreePages(pager, ++round);
  }
  state.SetItemsProcessed(state.iterations());
  fs::remove_all(dir);
}

void BM_SmallTransactionInMemory(benchmark::State& state) {
  const auto durability = static_cast<Durability>(state.range(0));
  jet::FaultVfs vfs;
  vfs.addFile("_.udb", initialBytes());
  jet::PagerOptions options(kPageSize);
  options.durability = durability;
  Pager pager = Pager::open(vfs, "_.udb", OpenMode::ReadWrite, options);
  uint32_t round = 0;
  for (auto _ : state) changeThreePages(pager, ++round);
  state.SetItemsProcessed(state.iterations());
}

void durabilities(benchmark::internal::Benchmark* b) {
  b->ArgName("durability");  // 0 journal, 1 sync only, 2 none
  for (Durability d : {Durability::Journal, Durability::SyncOnly, Durability::None})
    b->Arg(static_cast<int>(d));
}

BENCHMARK(BM_SmallTransactionOnDisk)->Apply(durabilities)->Unit(benchmark::kMicrosecond);
// Without syncs the in-memory disk keeps every write queued for a simulated
// power loss, so only the two durabilities that sync are comparable here.
BENCHMARK(BM_SmallTransactionInMemory)
    ->ArgName("durability")
    ->Arg(static_cast<int>(Durability::Journal))
    ->Arg(static_cast<int>(Durability::SyncOnly))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
