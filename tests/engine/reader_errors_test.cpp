// Passwords, other formats and damaged files: each gets its own error with a
// clear message, never a crash, a hang or a row read past a wrong password.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/database.h"
#include "engine/header.h"
#include "reader_fixture.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace reader_test {
namespace {

// Opens `file` and reads every row of every table (every column decoded).
size_t readEverything(const fs::path& file, const std::optional<std::string>& password) {
  jet::Database db = jet::Database::open(file.string(), password);
  size_t rows = 0;
  for (const auto& name : db.tableNames()) {
    const jet::TableDef& t = db.table(name);
    db.scan(t, [&](const jet::RowView& row) {
      for (size_t c = 0; c < t.columns.size(); ++c) row.value(c);
      ++rows;
      return true;
    });
  }
  return rows;
}

template <class Error>
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  ADD_FAILURE() << "expected error was not thrown";
  return {};
}

// ---- passwords ----

TEST(Password, IsComparedExactly) {
  struct Case {
    const char* file;
    std::optional<std::string> given;
    bool opens;
  } cases[] = {
      {"V2000_with-password.mdb", "password", true},
      {"V2000_with-password.mdb", "Password", false},  // case matters
      {"V2000_with-password.mdb", "password ", false},
      {"V2000_with-password.mdb", "", false},
      {"V2000_with-password.mdb", std::nullopt, false},
      {"notes-2000.mdb", "kvr.5190.qtz", true},
      {"notes-2000.mdb", "kvr.5190.qt", false},
      {"notes-2000.mdb", "kvr.5190.qtz.kvr.5190.qtz", false},  // longer than the field
      {"V2000_no-password.mdb", std::nullopt, true},  // no password: anything opens
      {"V2000_no-password.mdb", "", true},
      {"V2000_no-password.mdb", "whatever", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + (c.given ? "\"" + *c.given + "\"" : "no password"));
    TempDir dir;
    fs::path file = dir.copySample(c.file);
    if (c.opens) {
      EXPECT_GT(readEverything(file, c.given), 0u);
    } else {
      std::string message = messageOf<jet::WrongPasswordError>([&] { jet::Database::open(file.string(), c.given); });
      EXPECT_NE(message.find(c.given ? "wrong database password" : "none was given"), std::string::npos) << message;
    }
  }
}

// The password is checked before anything past the header is read: with the
// catalog destroyed, a wrong password still reports the password.
TEST(Password, IsCheckedBeforeAnyPageIsRead) {
  TempDir dir;
  FileBytes bytes = readFile(samplesDir() / "V2000_with-password.mdb");
  std::fill(bytes.begin() + 2 * kPage, bytes.begin() + 3 * kPage, 0xEE);
  fs::path file = dir.write("broken.mdb", bytes);
  EXPECT_THROW(jet::Database::open(file.string(), "wrong"), jet::WrongPasswordError);
  EXPECT_THROW(jet::Database::open(file.string(), "password"), jet::FormatError);
}

// ---- other formats ----

TEST(Format, OtherVersionsAreNamed) {
  struct Case {
    uint8_t version;
    const char* named;
  } cases[] = {{0, "Jet 3"}, {2, "ACE 12"}, {3, "ACE 14"}, {5, "ACE 16"}, {0x42, "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.version});
    TempDir dir;
    FileBytes bytes = readFile(samplesDir() / "V2000_no-password.mdb");
    bytes[0x14] = c.version;
    fs::path file = dir.write("other.mdb", bytes);
    std::string message =
        messageOf<jet::UnsupportedFormatError>([&] { jet::Database::open(file.string(), std::nullopt); });
    EXPECT_NE(message.find("version byte " + std::to_string(c.version)), std::string::npos) << message;
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
  }
}

TEST(Format, NotAJetFile) {
  std::vector<std::pair<std::string, FileBytes>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"text", FileBytes{'h', 'e', 'l', 'l', 'o', '\n'}});
  FileBytes zeros(3 * kPage, 0);
  cases.push_back({"zeros", zeros});
  FileBytes noise(8 * kPage);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  cases.push_back({"noise", noise});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    fs::path file = dir.write(name + ".mdb", bytes);
    std::string message =
        messageOf<jet::UnsupportedFormatError>([&] { jet::Database::open(file.string(), std::nullopt); });
    EXPECT_NE(message.find("not a Jet database"), std::string::npos) << message;
  }
}

TEST(Format, EncryptedPagesAreRefused) {
  TempDir dir;
  FileBytes bytes = readFile(samplesDir() / "V2000_no-password.mdb");
  jet::toggleHeaderMask(bytes.data());
  put32(bytes, jet::kHeaderEncodingKeyOffset, 0x12345678);
  jet::toggleHeaderMask(bytes.data());
  fs::path file = dir.write("encrypted.mdb", bytes);
  std::string message =
      messageOf<jet::UnsupportedFormatError>([&] { jet::Database::open(file.string(), std::nullopt); });
  EXPECT_NE(message.find("encrypted"), std::string::npos) << message;
}

TEST(Format, MissingFileIsAnIoError) {
  TempDir dir;
  try {
    jet::Database::open((dir.path() / "absent.mdb").string(), std::nullopt);
    FAIL() << "no error";
  } catch (const jet::IoError& e) {
    EXPECT_EQ(e.kind(), jet::IoError::Kind::NotFound);
  }
}

// ---- damaged files ----

// A damage applied to a copy of a sample; the file must then fail with
// FormatError whose message contains `says`.
struct Damage {
  const char* name;
  const char* sample;
  std::function<void(FileBytes&)> apply;
  const char* says;
};

// The definition page of table `name` of notes-2000.
uint32_t tableDefinitionPage(const FileBytes& b, const std::string& name) {
  TempDir dir;
  return jet::Database::open(dir.write("probe.mdb", b).string(), "kvr.5190.qtz").table(name).page;
}

// The LVAL row that a multi-page memo of notes-2000 starts at: the first
// chained (flags 0) memo reference found in a data row of table `data`.
std::pair<uint32_t, uint16_t> firstChainedLongValue(const FileBytes& b, size_t* referenceAt) {
  jet::RowPointer found;
  TempDir dir;
  jet::Database db = jet::Database::open(dir.write("probe.mdb", b).string(), "kvr.5190.qtz");
  const jet::TableDef& t = db.table(notes::kTable);
  db.scan(t, [&](const jet::RowView& row) {
    jet::ByteSpan ref = row.rawBytes(3);
    if (ref.size() >= 12 && (ref[3] & 0xC0) == 0) {
      found = jet::RowPointer::fromRaw(uint32_t(ref[4]) | uint32_t(ref[5]) << 8 | uint32_t(ref[6]) << 16 |
                                       uint32_t(ref[7]) << 24);
      // Find the reference's place in the file by its bytes.
      auto at = std::search(b.begin(), b.end(), ref.begin(), ref.begin() + 12);
      *referenceAt = static_cast<size_t>(at - b.begin());
      return false;
    }
    return true;
  });
  if (found.isNone()) throw std::runtime_error("no chained long value");
  return {found.page, found.row};
}

// Where in the file the row-table entry (flags and start) of that LVAL row lies.
size_t firstChainedPartEntry(const FileBytes& b) {
  size_t referenceAt = 0;
  auto [page, slot] = firstChainedLongValue(b, &referenceAt);
  return size_t{page} * kPage + 14 + 2 * size_t{slot};
}

std::vector<Damage> damages() {
  return {
      {"cut inside a page", "V2000_no-password.mdb", [](FileBytes& b) { b.resize(b.size() - 1000); },
       "whole number"},
      {"cut at a page boundary", "notes-2000.mdb", [](FileBytes& b) { b.resize(b.size() / 2 / kPage * kPage); },
       "beyond the end"},
      {"header page only", "notes-2000.mdb", [](FileBytes& b) { b.resize(kPage); }, "beyond the end"},
      {"catalog page overwritten", "V2000_no-password.mdb",
       [](FileBytes& b) { std::fill(b.begin() + 2 * kPage, b.begin() + 3 * kPage, 0x5A); }, "table definition"},
      {"table definition chain loops", "test2V2000.mdb", [](FileBytes& b) { put32(b, 19 * kPage + 4, 15); },
       "loops"},
      {"table definition names 65535 columns", "V2000_no-password.mdb",
       [](FileBytes& b) {
         // Table1 (and MSysAccessObjects) have two columns.
         for (uint32_t p = 3; p < b.size() / kPage; ++p)
           if (b[p * kPage] == 0x02 && get16(b, p * kPage + 0x2D) == 2) put16(b, p * kPage + 0x2D, 0xFFFF);
       },
       "do not fit"},
      {"row count beyond the row table", "notes-2000.mdb",
       [](FileBytes& b) {
         uint32_t owner = tableDefinitionPage(b, notes::kTable);
         for (uint32_t p = 3; p < b.size() / kPage; ++p)
           if (b[p * kPage] == 0x01 && get32(b, p * kPage + 4) == owner && get16(b, p * kPage + 12) > 10) {
             put16(b, p * kPage + 12, 0xFFFF);
             break;
           }
       },
       "more than its row table"},
      {"row offset points into the row table", "notes-2000.mdb",
       [](FileBytes& b) {
         uint32_t owner = tableDefinitionPage(b, notes::kTable);
         for (uint32_t p = 3; p < b.size() / kPage; ++p)
           if (b[p * kPage] == 0x01 && get32(b, p * kPage + 4) == owner && get16(b, p * kPage + 12) > 10) {
             put16(b, p * kPage + 14 + 2 * 5, 4);
             break;
           }
       },
       "outside the page's row area"},
      {"long value chain loops", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t referenceAt = 0;
         auto [page, slot] = firstChainedLongValue(b, &referenceAt);
         // The first part now names itself as the next part.
         put32(b, rowStart(b, page, slot), (page << 8) | slot);
       },
       "loops"},
      // A reader refuses every chain the check calls damaged.
      {"long value part on a data page of the table", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t referenceAt = 0;
         firstChainedLongValue(b, &referenceAt);
         put32(b, referenceAt + 4, uint32_t(referenceAt / kPage) << 8);  // row 0 of the reference's own page
       },
       "is not on a long-value (LVAL) page"},
      {"long value part deleted", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t entry = firstChainedPartEntry(b);
         put16(b, entry, get16(b, entry) | 0x8000);
       },
       "is not a live row"},
      {"long value part too short for its link", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t entry = firstChainedPartEntry(b);
         size_t end = entry % kPage == 14 ? kPage : get16(b, entry - 2) & 0x1FFF;  // slot 0 ends with its page
         put16(b, entry, uint16_t((get16(b, entry) & 0xE000) | (end - 2)));  // two bytes of row left
       },
       "too short for its next pointer"},
      {"long value stated shorter than its parts", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t referenceAt = 0;
         firstChainedLongValue(b, &referenceAt);
         put32(b, referenceAt, get32(b, referenceAt) - 2);
       },
       "but its parts hold"},
      {"long value longer than the file", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t referenceAt = 0;
         firstChainedLongValue(b, &referenceAt);
         put32(b, referenceAt, 0x3FFFFFFF);
       },
       "more than the whole file"},
      {"long value pointer to a missing page", "notes-2000.mdb",
       [](FileBytes& b) {
         size_t referenceAt = 0;
         firstChainedLongValue(b, &referenceAt);
         put32(b, referenceAt + 4, 0xFFFFFF01);
       },
       "beyond the end"},
  };
}

TEST(Damage, GivesFormatErrorWithItsCause) {
  for (const auto& d : damages()) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    FileBytes bytes = readFile(samplesDir() / d.sample);
    FileBytes original = bytes;
    d.apply(bytes);
    ASSERT_NE(bytes, original) << "the damage changed nothing";
    fs::path file = dir.write("damaged.mdb", bytes);
    std::string message = messageOf<jet::FormatError>([&] { readEverything(file, samplePassword(d.sample)); });
    EXPECT_NE(message.find(d.says), std::string::npos) << message;
    // Reading never changes the file.
    EXPECT_EQ(readFile(file), bytes);
  }
}

// Random damage to the pages a table lives on: an error or a result, but
// never a crash, a hang or a read outside the page (the sanitizer build
// checks the last).
TEST(Damage, RandomBytesInDataPagesNeverCrash) {
  FileBytes original = readFile(samplesDir() / "notes-2000.mdb");
  std::mt19937 rng(20240501);
  size_t errors = 0, rounds = 60;
  for (size_t round = 0; round < rounds; ++round) {
    FileBytes bytes = original;
    for (int hit = 0; hit < 20; ++hit) {
      size_t page = 3 + rng() % (bytes.size() / kPage - 3);
      size_t at = page * kPage + rng() % 64;  // the headers and row tables
      bytes[at] = static_cast<uint8_t>(rng());
    }
    TempDir dir;
    fs::path file = dir.write("noisy.mdb", bytes);
    try {
      readEverything(file, "kvr.5190.qtz");
    } catch (const jet::FormatError&) {
      ++errors;
    }
  }
  EXPECT_GT(errors, 0u);
}

}  // namespace
}  // namespace reader_test
