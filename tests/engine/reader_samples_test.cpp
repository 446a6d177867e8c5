// Every sample database, dumped through the engine, against the contents
// recorded beside it by an independent reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <set>
#include <sstream>

#include "engine/database.h"
#include "reader_fixture.h"
#include "tools/notabix-db/dump_json.h"

namespace reader_test {
namespace {

using nlohmann::json;

std::vector<std::string> sampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(samplesDir()))
    if (entry.path().extension() == ".mdb") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

json dump(const fs::path& file, const std::optional<std::string>& password) {
  jet::Database db = jet::Database::open(file.string(), password);
  std::ostringstream out;
  notabix_db::writeDatabaseJson(db, out, /*showPassword=*/true);
  return json::parse(out.str());
}

// Rows in a canonical order, for the one sample where readers differ in row
// order (overflow rows).
json sortedRows(json rows) {
  std::vector<std::string> keys;
  for (auto& r : rows) keys.push_back(r.dump());
  std::sort(keys.begin(), keys.end());
  json out = json::array();
  for (auto& k : keys) out.push_back(json::parse(k));
  return out;
}

class SampleDump : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleDump, MatchesExpectedJson) {
  const std::string name = GetParam();
  TempDir dir;
  fs::path copy = dir.copySample(name);
  json expected = json::parse(readFile(samplesDir() / (name + ".expected.json")));
  json got = dump(copy, samplePassword(name));

  EXPECT_EQ(got["jetVersionByte"], expected["jetVersionByte"]);
  EXPECT_EQ(got["password"], expected["password"]);
  EXPECT_EQ(got["passwordSet"], !expected["password"].is_null());
  EXPECT_EQ(got["creationDate"], expected["creationDate"]);
  ASSERT_EQ(got["tables"].size(), expected["tables"].size());
  for (size_t t = 0; t < expected["tables"].size(); ++t) {
    const json& e = expected["tables"][t];
    const json& g = got["tables"][t];
    SCOPED_TRACE("table " + e["name"].get<std::string>());
    EXPECT_EQ(g["name"], e["name"]);
    EXPECT_EQ(g["rowCount"], e["rowCount"]);
    EXPECT_EQ(g["columns"], e["columns"]);
    json gotRows = g["rows"], expectedRows = e["rows"];
    if (name == "overflowTestV2000.mdb") {
      gotRows = sortedRows(gotRows);
      expectedRows = sortedRows(expectedRows);
    }
    ASSERT_EQ(gotRows.size(), expectedRows.size());
    for (size_t r = 0; r < expectedRows.size(); ++r) EXPECT_EQ(gotRows[r], expectedRows[r]) << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(AllSamples, SampleDump, ::testing::ValuesIn(sampleNames()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(SampleSet, IsComplete) {
  // A missing sample folder would make the parameterised test vanish silently.
  EXPECT_GE(sampleNames().size(), 16u);
}

// Overflow rows come back where their pointer slot is, not where their data
// was moved to: row1 .. row7 in order, each exactly once.
TEST(OverflowRows, FollowPointersInSlotOrder) {
  TempDir dir;
  jet::Database db = jet::Database::open(dir.copySample("overflowTestV2000.mdb").string(), std::nullopt);
  const jet::TableDef& t = db.table("Table1");
  std::vector<std::string> order;
  std::set<std::pair<uint32_t, uint16_t>> locations;
  db.scan(t, [&](const jet::RowView& row) {
    for (size_t c = 0; c < t.columns.size(); ++c) {
      std::u16string text;
      if (row.textInto(c, text)) {
        order.push_back(jet::toUtf8(text).substr(0, 4));
        break;
      }
    }
    locations.insert({row.location().page, row.location().slot});
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"row1", "row2", "row3", "row4", "row5", "row6", "row7"}));
  EXPECT_EQ(locations.size(), 7u);
}

// Deleted rows never come back, whatever order the pages are read in.
TEST(DeletedRows, AreSkipped) {
  TempDir dir;
  jet::Database db = jet::Database::open(dir.copySample("delTestV2000.mdb").string(), std::nullopt);
  const jet::TableDef& t = db.table(db.tableNames().at(0));
  size_t live = 0;
  db.scan(t, [&](const jet::RowView&) { return ++live, true; });
  EXPECT_EQ(live, 2u);
  EXPECT_EQ(live, t.rowCount);
}

}  // namespace
}  // namespace reader_test
