// "class.dat" on disk: written beside and put in place in one step, read
// while others may only read it, and the file errors naming the full path.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "categories/category_file.h"
#include "test_files.h"

namespace {

using Entries = std::vector<std::wstring>;
using test_files::HeldFile;
using test_files::ReadBytes;
using test_files::WriteBytes;

class CategoryFile : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = test_files::MakeTempFolder(L"类别"); }
  void TearDown() override {
    DeleteFileW(Path().c_str());
    DeleteFileW(NewPath().c_str());
    RemoveDirectoryW(directory_.c_str());
  }
  std::wstring Path() const { return directory_ + L"class.dat"; }
  std::wstring NewPath() const { return directory_ + L"class.dat.new"; }
  categories::CategoryFile File() const { return categories::CategoryFile(directory_); }

  // `action` must fail with: what "<full path of class.dat>". <system text>
  void ExpectFileError(const std::function<void()>& action, const std::wstring& what) {
    try {
      action();
      ADD_FAILURE() << "no error";
    } catch (const categories::CategoryFileError& error) {
      const std::wstring prefix = what + L" \"" + Path() + L"\". ";
      EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix) << error.what();
      EXPECT_GT(error.Message().size(), prefix.size()) << "the system's text follows";
    }
  }

  std::wstring directory_;
};

TEST_F(CategoryFile, WritingPutsTheNewContentInPlaceAndLeavesNoNewFileBehind) {
  EXPECT_EQ(File().Path(), Path());
  EXPECT_FALSE(File().Exists());
  File().Write({L"QQ帐号", L""});
  EXPECT_EQ(ReadBytes(Path()), "QQ\xd5\xca\xba\xc5\r\n\r\n");
  EXPECT_EQ(File().Read(), (Entries{L"QQ帐号", L""}));

  // A new file left behind by an interrupted write is simply replaced.
  WriteBytes(NewPath(), "half a li");
  File().Write({});
  EXPECT_EQ(ReadBytes(Path()), "");
  EXPECT_TRUE(File().Exists());
  EXPECT_EQ(GetFileAttributesW(NewPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CategoryFile, ReadingLetsOthersReadButNotWrite) {
  ExpectFileError([&] { File().Read(); }, L"Cannot open file");
  WriteBytes(Path(), "a\r\n");
  {
    HeldFile reader(Path(), GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(File().Read(), (Entries{L"a"}));
  }
  HeldFile writer(Path(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ExpectFileError([&] { File().Read(); }, L"Cannot open file");
}

TEST_F(CategoryFile, AWriteThatCannotCompleteKeepsTheOldFile) {
  WriteBytes(Path(), "old\r\n");
  {
    // The file is held open by another program, even one that allows
    // everything: it is not replaced.
    HeldFile other(Path(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ExpectFileError([&] { File().Write({L"new"}); }, L"Cannot create file");
    EXPECT_EQ(GetFileAttributesW(NewPath().c_str()), INVALID_FILE_ATTRIBUTES);
  }
  {
    // The new file beside it cannot be made.
    HeldFile blocker(NewPath(), GENERIC_READ, 0, OPEN_ALWAYS);
    ExpectFileError([&] { File().Write({L"new"}); }, L"Cannot create file");
  }
  EXPECT_EQ(ReadBytes(Path()), "old\r\n");
}

}  // namespace
