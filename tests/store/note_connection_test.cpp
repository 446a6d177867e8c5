// The connection to the notes database and the compaction of the file: the
// file and password as given, the open on first use, close and reopen, the
// notices of the store's handle handed out once, and a compaction in place
// that the outside reader mdb-export reads the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

#include "engine/database.h"
#include "store/note_connection.h"
#include "store/note_maintenance.h"
#include "store/notes_csv.h"

namespace {

namespace fs = std::filesystem;
using store::NoteConnection;
using store::NoteFields;
using store::NoteRow;
using store::NoteStore;

const std::string kPassword = "kvr.5190.qtz";

class NoteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("notabix-connection-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    NoteStore::create(path(), kPassword);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path() const { return (dir_ / "_.udb").string(); }
  std::string bytes() const {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> faults() const {
    return jet::Database::checkFile(path(), kPassword);
  }
  // Table data as mdb-export reads it, by record number; mdb-export runs
  // natively only, so under Windows this is empty.
  std::map<long, std::vector<std::string>> mdbExport() const {
    std::map<long, std::vector<std::string>> rows;
#ifndef _WIN32
    const std::string csv = (dir_ / "export.csv").string();
    const std::string command = "mdb-export '" + path() + "' data > '" + csv + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(csv, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<store::CsvRecord> records = store::parseCsv(text);
    for (size_t i = 1; i < records.size(); ++i)
      rows[std::stol(records[i][0])] = {records[i][1], records[i][2], records[i][3]};
#endif
    return rows;
  }

  fs::path dir_;
};

TEST_F(NoteFile, TheConnectionOpensOnFirstUseStaysOpenAndReopensAfterClose) {
  NoteConnection connection;
  connection.setDatabase(path(), kPassword);
  EXPECT_FALSE(connection.connected()) << "setting the string opens nothing";
  connection.store().add({u"网站帐号", u"当当网", u""});
  EXPECT_TRUE(connection.connected());
  EXPECT_EQ(&connection.store(), &connection.store());
  connection.close();
  EXPECT_FALSE(connection.connected());
  connection.close();  // closing a closed connection does nothing
  EXPECT_EQ(connection.store().listAll().size(), 1u);
}

TEST_F(NoteFile, AFailedOpenLeavesTheConnectionClosedAndTheNextUseTriesAgain) {
  NoteConnection connection;
  connection.setDatabase(path(), "wrong");
  EXPECT_THROW(connection.store(), jet::WrongPasswordError);
  EXPECT_FALSE(connection.connected());
  connection.setDatabase(path(), kPassword);
  EXPECT_NO_THROW(connection.store());
  EXPECT_TRUE(connection.connected());
}

// The file and the password reach the store exactly as given: separators
// and '=' (which a connection string would have to quote), other scripts.
TEST_F(NoteFile, TheFileAndPasswordAreUsedExactlyAsGiven) {
  struct Case {
    std::string folder, password;
  } cases[] = {
      {"a;b=c", "p;w=d;Persist=True"},
      {"笔记", "密钥ü€"},
      {"plain", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string file = (dir_ / c.folder / "_.udb").string();
    fs::create_directories(dir_ / c.folder);
    NoteStore::create(file, c.password);
    NoteConnection connection;
    connection.setDatabase(file, c.password);
    connection.store().add({u"网站帐号", u"当当网", u""});
    connection.close();
    EXPECT_EQ(NoteStore::open(file, c.password).listAll().size(), 1u);
    if (!c.password.empty()) {
      connection.setDatabase(file, c.password + "x");
      EXPECT_THROW(connection.store(), jet::WrongPasswordError);
    }
  }
}

TEST_F(NoteFile, AConnectionRefusesWithoutNamingThePassword) {
  NoteConnection unnamed;
  EXPECT_THROW(unnamed.store(), store::NoteStoreError) << "no file named yet";
  NoteConnection connection;
  connection.setDatabase(path(), "geheim");
  try {
    connection.store();
    ADD_FAILURE() << "opened with the wrong password";
  } catch (const jet::WrongPasswordError& error) {
    EXPECT_EQ(std::string(error.what()).find("geheim"), std::string::npos) << error.what();
  }
}

// A damaged journal beside the file, then an open that fails (wrong
// password): the journal was kept aside before the password was checked, and
// the connection hands that notice out once, as the engine raised it.
TEST_F(NoteFile, TheNoticesOfAFailedOpenAreHandedOutOnce) {
  const std::string journal = path() + "-journal";
  const std::string bytes = std::string("NBXJRNL\x02", 8) + std::string(4096, '\xAB');
  std::ofstream(journal, std::ios::binary) << bytes;
  NoteConnection connection;
  connection.setDatabase(path(), "wrong");
  EXPECT_THROW(connection.store(), jet::WrongPasswordError);
  const std::vector<jet::Notice> notices = connection.takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, jet::Notice::Kind::JournalKept);
  EXPECT_EQ(notices[0].path, journal + ".damaged-1");
  EXPECT_NE(notices[0].message.find(journal + ".damaged-1"), std::string::npos) << notices[0].message;
  EXPECT_TRUE(connection.takeNotices().empty());
  connection.setDatabase(path(), kPassword);
  connection.store().listAll();
  EXPECT_TRUE(connection.takeNotices().empty()) << "the kept journal is no longer beside the file";
}

TEST_F(NoteFile, CompactionInPlaceKeepsNotesNumbersAndPasswordAndOutsideReadersAgree) {
  {
    NoteConnection connection;
    connection.setDatabase(path(), kPassword);
    NoteStore& notes = connection.store();
    for (int i = 0; i < 30; ++i) {
      std::u16string title = u"第 条";
      title[1] = static_cast<char16_t>(u'0' + i % 10);
      notes.add({u"网站帐号", title, std::u16string(static_cast<size_t>(i) * 150, u'记')});
    }
    notes.modify(2, {u"QQ帐号", u"it's \"quoted\" 100% [a]_b: c", u"remark"});
    for (int64_t number = 10; number <= 25; ++number) notes.remove(number);
    connection.close();  // the compaction needs the file to itself
  }
  const std::vector<NoteRow> before = NoteStore::open(path(), kPassword).listAll();
  const auto exported_before = mdbExport();
  const uintmax_t size_before = fs::file_size(path());

  store::compactNotesDatabase(path(), kPassword);

  EXPECT_EQ(NoteStore::open(path(), kPassword).listAll(), before);
  EXPECT_THROW(NoteStore::open(path(), "other"), jet::WrongPasswordError);
  EXPECT_LT(fs::file_size(path()), size_before);
  EXPECT_TRUE(faults().empty());
  EXPECT_EQ(mdbExport(), exported_before);
#ifndef _WIN32
  ASSERT_EQ(exported_before.at(2), (std::vector<std::string>{"QQ帐号", "it's \"quoted\" 100% [a]_b: c", "remark"}));
  EXPECT_EQ(exported_before.size(), before.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3)
      << "the file, the export and the copy kept before the compaction";
#endif
  EXPECT_EQ(NoteStore::open(path() + ".bak1", kPassword).listAll(), before);
}

TEST_F(NoteFile, AFailedCompactionLeavesTheFileByteForByteAndNoOtherCopy) {
  NoteStore::open(path(), kPassword).add({u"网站帐号", u"当当网", u"密码"});
  const std::string original = bytes();
  EXPECT_THROW(store::compactNotesDatabase(path(), "wrong"), jet::WrongPasswordError);
  {
    jet::Database other = jet::Database::openForWriting(path(), kPassword);
    jet::WriteTransaction writing = other.write();  // another writer holds the file
    EXPECT_THROW(store::compactNotesDatabase(path(), kPassword), jet::IoError);
  }
  EXPECT_EQ(bytes(), original);
  // Nothing but the file and the copy kept before the compaction was tried,
  // which is the file as it is.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"_.udb", "_.udb.bak1"}));
  std::ifstream copy(path() + ".bak1", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), original);
}

}  // namespace
