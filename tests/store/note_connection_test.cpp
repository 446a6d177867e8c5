// The connection to the notes database and the compaction of the file: the
// connection string's pieces, the open on first use, close and reopen, and
// a compaction in place that the outside reader mdb-export reads the same.
#include <gtest/gtest.h>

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

TEST(ConnectionString, IsBuiltFromItsFixedPiecesAndGivesBackFileAndPassword) {
  EXPECT_EQ(store::notesConnectionString(u"C:\\笔记\\", u"kvr.5190.qtz"),
            u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\笔记\\_.udb;Persist Security Info=False;"
            u"Jet OLEDB:Database Password=kvr.5190.qtz");
  struct Case {
    std::u16string directory, password;
    std::string path, password_utf8;
  } cases[] = {
      {u"C:\\笔记\\", u"kvr.5190.qtz", "C:\\笔记\\_.udb", "kvr.5190.qtz"},
      {u"D:\\a;b=c\\", u"p;w=d;Persist Security Info=True", "D:\\a;b=c\\_.udb", "p;w=d;Persist Security Info=True"},
      {u"/tmp/x/", u"", "/tmp/x/_.udb", ""},
      {u"E:\\", u"密钥ü€", "E:\\_.udb", "密钥ü€"},
  };
  for (const Case& c : cases) {
    store::ConnectionTarget target = store::parseConnectionString(store::notesConnectionString(c.directory, c.password));
    EXPECT_EQ(target.path, c.path);
    EXPECT_EQ(target.password, c.password_utf8);
  }
}

TEST(ConnectionString, OfAnotherFormIsRefusedWithoutNamingThePassword) {
  for (std::u16string text : {std::u16string(), std::u16string(u"Data Source=x.udb;Jet OLEDB:Database Password=geheim"),
                              std::u16string(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.udb;Password=geheim"),
                              std::u16string(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;Persist Security "
                                             u"Info=False;Jet OLEDB:Database Password=geheim")}) {
    try {
      store::parseConnectionString(text);
      ADD_FAILURE() << "accepted";
    } catch (const store::NoteStoreError& error) {
      EXPECT_EQ(std::string(error.what()).find("geheim"), std::string::npos);
    }
  }
}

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
  std::u16string connectionString(const std::string& password = kPassword) const {
    std::string dir = dir_.string() + "/";
    return store::notesConnectionString(std::u16string(dir.begin(), dir.end()),
                                        std::u16string(password.begin(), password.end()));
  }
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
  connection.setConnectionString(connectionString());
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
  connection.setConnectionString(connectionString("wrong"));
  EXPECT_THROW(connection.store(), jet::WrongPasswordError);
  EXPECT_FALSE(connection.connected());
  connection.setConnectionString(connectionString());
  EXPECT_NO_THROW(connection.store());
  EXPECT_TRUE(connection.connected());
}

TEST_F(NoteFile, CompactionInPlaceKeepsNotesNumbersAndPasswordAndOutsideReadersAgree) {
  {
    NoteConnection connection;
    connection.setConnectionString(connectionString());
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "the file and the export";
#endif
}

TEST_F(NoteFile, AFailedCompactionLeavesTheFileByteForByteAndNoCopy) {
  NoteStore::open(path(), kPassword).add({u"网站帐号", u"当当网", u"密码"});
  const std::string original = bytes();
  EXPECT_THROW(store::compactNotesDatabase(path(), "wrong"), jet::WrongPasswordError);
  {
    jet::Database other = jet::Database::openForWriting(path(), kPassword);
    jet::WriteTransaction writing = other.write();  // another writer holds the file
    EXPECT_THROW(store::compactNotesDatabase(path(), kPassword), jet::IoError);
  }
  EXPECT_EQ(bytes(), original);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
