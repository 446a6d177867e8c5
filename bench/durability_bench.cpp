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

#include "engine/pager/testing/counting_vfs.h"
#include "engine/create.h"
#include "engine/database.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

namespace fs = std::filesystem;
const std::string kPassword = "kvr.5190.qtz";

using jet::testing::CountingVfs;
using Counts = jet::testing::WriteCounts;

// A note like the ones people keep: short fields and a remark of a few lines.
jet::Database::Fields note(uint64_t i) {
  return {{notes::kCategory, std::u16string(u"网站账号")},
          {notes::kTitle, u"账号 " + jet::toUtf16(std::to_string(i))},
          {notes::kRemark, u"用户名: user" + jet::toUtf16(std::to_string(i)) + u"\r\n密码: ********\r\n注册邮箱: a@b.c"}};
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
    jet::createDatabase(jet::Vfs::platform(), path, notes::notesTable(), options);
    jet::Database db = jet::Database::openForWriting(path, kPassword, jet::Vfs::platform(), jet::Durability::None);
    jet::WriteTransaction t = db.write();
    for (uint64_t i = 0; i < 1000; ++i) {
      std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(t.table(notes::kTable), note(i));
      t.insertRow(notes::kTable, row);
    }
    t.commit();
  }
  CountingVfs vfs;
  {
    jet::Database db = jet::Database::openForWriting(path, kPassword, vfs, durability);
    vfs.counts = {};
    uint64_t i = 1000;
    for (auto _ : state) db.insert(notes::kTable, note(++i));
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
