// The writer that the kill test stops with SIGKILL: applies the steps of a
// seeded plan (tests/engine/crash_plan.h) to a real notes database, one
// transaction each, with the normal journal and flushes, and prints the number
// of steps done after each one has committed.
//
//   durability_crash_writer FILE SEED FIRST
//
// FIRST is the index of the first step to apply (the steps before it are in
// the file already). It runs until the plan ends, then exits 0; any error
// exits 1 with its message on standard error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/database.h"
#include "tests/engine/crash_plan.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: durability_crash_writer FILE SEED FIRST\n");
    return 64;
  }
  try {
    const std::string path = argv[1];
    const uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    const size_t first = std::strtoull(argv[3], nullptr, 10);
    const std::vector<crash_plan::Step> plan = crash_plan::makePlan(seed, first + 20000);
    jet::Database db = jet::Database::openForWriting(path, "kvr.5190.qtz");
    for (size_t i = first; i < plan.size(); ++i) {
      crash_plan::apply(plan[i], i, db);
      // Unbuffered on purpose: the test reads how far the writer got.
      std::printf("%zu\n", i + 1);
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "durability_crash_writer: %s\n", e.what());
    return 1;
  }
}
