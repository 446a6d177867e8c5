// "class.dat" on disk: written beside and put in place in one step, read
// while others may only read it, and the file errors naming the full path.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "categories/category_file.h"

namespace {

using Entries = std::vector<std::wstring>;

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<no file>";
  std::string bytes(4096, '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

class Held {
 public:
  Held(const std::wstring& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS, 0, nullptr)) {}
  ~Held() { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

class CategoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    directory_ = std::wstring(temp) + L"notabix-类别-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(directory_.c_str(), nullptr);
  }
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
    Held reader(Path(), GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(File().Read(), (Entries{L"a"}));
  }
  Held writer(Path(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ExpectFileError([&] { File().Read(); }, L"Cannot open file");
}

TEST_F(CategoryFile, AWriteThatCannotCompleteKeepsTheOldFile) {
  WriteBytes(Path(), "old\r\n");
  {
    // The file is held open by another program, even one that allows
    // everything: it is not replaced.
    Held other(Path(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ExpectFileError([&] { File().Write({L"new"}); }, L"Cannot create file");
    EXPECT_EQ(GetFileAttributesW(NewPath().c_str()), INVALID_FILE_ATTRIBUTES);
  }
  {
    // The new file beside it cannot be made.
    Held blocker(NewPath(), GENERIC_READ, 0);
    ExpectFileError([&] { File().Write({L"new"}); }, L"Cannot create file");
  }
  EXPECT_EQ(ReadBytes(Path()), "old\r\n");
}

}  // namespace
