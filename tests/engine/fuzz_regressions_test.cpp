// Replays every input the fuzzers once found to crash or hang (kept in
// tests/engine/fuzz-regressions as open-*, like-* or compact-*), and the hand-made
// seeds, through the same harness bodies. A regression aborts the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void replayFolder(const fs::path& folder, size_t& replayed) {
  if (!fs::exists(folder)) return;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    auto bytes = load(entry.path());
    std::string name = entry.path().filename().string();
    std::string parent = entry.path().parent_path().filename().string();
    SCOPED_TRACE(entry.path().string());
    if (name.rfind("open-", 0) == 0 || parent == "open") {
      fuzz::openAndDump(bytes.data(), bytes.size());
      ++replayed;
    } else if (name.rfind("compact-", 0) == 0 || parent == "compact") {
      fuzz::compactAndCheck(bytes.data(), bytes.size());
      ++replayed;
    } else if (name.rfind("like-", 0) == 0 || parent == "like") {
      fuzz::likeMatch(bytes.data(), bytes.size());
      ++replayed;
    }
  }
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  size_t replayed = 0;
  replayFolder(fs::path(NOTABIX_SOURCE_DIR) / "tests" / "engine" / "fuzz-regressions", replayed);
  replayFolder(fs::path(NOTABIX_SOURCE_DIR) / "fuzz" / "seeds", replayed);
  EXPECT_GE(replayed, 10u);  // at least the seeds
}

// The samples as the compaction target sees them: each compacts and reads
// back as before.
TEST(FuzzRegressions, SamplesPassTheCompactHarness) {
  for (const auto& entry : fs::directory_iterator(NOTABIX_SAMPLES_DIR)) {
    if (entry.path().extension() != ".mdb") continue;
    auto bytes = load(entry.path());
    SCOPED_TRACE(entry.path().string());
    fuzz::compactAndCheck(bytes.data(), bytes.size());
  }
}

// The samples as the open target sees them: every one opens and reads whole.
TEST(FuzzRegressions, SamplesPassTheOpenHarness) {
  for (const auto& entry : fs::directory_iterator(NOTABIX_SAMPLES_DIR)) {
    if (entry.path().extension() != ".mdb") continue;
    auto bytes = load(entry.path());
    SCOPED_TRACE(entry.path().string());
    fuzz::openAndDump(bytes.data(), bytes.size());
  }
}

}  // namespace
