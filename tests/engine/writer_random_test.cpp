// Seeded random inserts, updates and deletes against an in-memory model of the
// notes: after every batch the file reads back as the model and passes the
// structure check.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/writer_fixture.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace writer_test {
namespace {

std::optional<std::u16string> randomText(std::mt19937& rng, size_t maxChars) {
  std::uniform_int_distribution<int> kind(0, 9);
  int k = kind(rng);
  if (k == 0) return std::nullopt;
  if (k == 1) return std::u16string();
  // Mostly short, sometimes long enough for one or several long-value pages.
  size_t limit = k < 7 ? std::min<size_t>(maxChars, 40) : maxChars;
  size_t n = std::uniform_int_distribution<size_t>(1, limit)(rng);
  return textOfLength(n, uint32_t(rng()), k % 2 == 0);
}

Note randomNote(std::mt19937& rng) {
  return {randomText(rng, 50), randomText(rng, 255), randomText(rng, 6000)};
}

class RandomWrites : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomWrites, FileMatchesTheModelAfterEveryBatch) {
  jet::FaultVfs vfs;
  createNotes(vfs, kDb);
  std::mt19937 rng(GetParam());
  Notes model;
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  for (int batch = 0; batch < 12; ++batch) {
    for (int i = 0; i < 250; ++i) {
      int choice = std::uniform_int_distribution<int>(0, 9)(rng);
      if (model.empty() || choice < 5) {
        Note n = randomNote(rng);
        model[db.insert(notes::kTable, fieldsOf(n))] = n;
        continue;
      }
      auto it = model.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
      int64_t id = it->first;
      if (choice < 8) {
        Note n = randomNote(rng);
        // Change some fields only; the others must stay.
        jet::Database::Fields changes;
        if (rng() % 2) changes[notes::kCategory] = valueOf(n.category), it->second.category = n.category;
        if (rng() % 2) changes[notes::kTitle] = valueOf(n.title), it->second.title = n.title;
        if (rng() % 2 || changes.empty()) changes[notes::kRemark] = valueOf(n.remark), it->second.remark = n.remark;
        ASSERT_TRUE(db.update(notes::kTable, id, changes));
      } else if (choice < 9 || model.size() < 100) {
        ASSERT_TRUE(db.remove(notes::kTable, id));
        model.erase(it);
      } else {
        // A missing number changes nothing.
        EXPECT_FALSE(db.remove(notes::kTable, model.rbegin()->first + 1000));
      }
    }
    ASSERT_EQ(dumpNotes(vfs, kDb), model) << "batch " << batch;
    auto faults = faultsOf(vfs, kDb);
    ASSERT_TRUE(faults.empty()) << "batch " << batch << ":\n" << joined(faults);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomWrites, ::testing::Values(20061215u, 7u, 424242u));

}  // namespace
}  // namespace writer_test
