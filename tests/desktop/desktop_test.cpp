// The desktop services: CreateShortcut in each case of its folder rules, read
// back through the shell's link object, and the web-page addresses, opened
// once through the real shell (which the test prefix records instead of
// starting a browser).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../winui/window_test_support.h"
#include "desktop/shortcut.h"
#include "desktop/web_links.h"
#include "settings/settings.h"
#include "shell_link_reader.h"
#include "test_files.h"

namespace {

using test_support::DesktopDirectory;
using test_support::ReadShellLink;
using Unit_Shortcuts::CreateShortcut;
using test_files::Exists;
using test_files::ReadBytes;
using test_files::WriteBytes;

// Storing the result at namespace scope makes the registration run at static initialisation,
// before the tests start.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new window_test::WindowEnvironment(L"DesktopTest"));

// A fresh folder under the temporary directory with a program "a.b.exe" and
// an empty subfolder "links"; removed with its files.
class Shortcut : public ::testing::Test {
 protected:
  // root_ holds an empty "a.b.exe" and a subfolder "links"; Links() ends with a backslash.
  void SetUp() override {
    root_ = test_files::MakeTempFolder(L"desktop");
    CreateDirectoryW(Links().c_str(), nullptr);
    WriteBytes(Target(), "");
  }
  // Files are deleted before their folders, since RemoveDirectoryW fails on a folder that is not
  // empty. The desktop link is removed too.
  void TearDown() override {
    for (const std::wstring& file : {Links() + L"a.b.lnk", Links() + L"Notabix.lnk", Target(), root_ + L"other.exe"})
      DeleteFileW(file.c_str());
    RemoveDirectoryW(Links().c_str());
    RemoveDirectoryW(root_.c_str());
    DeleteFileW(OnDesktop().c_str());
  }
  std::wstring Target() const { return root_ + L"a.b.exe"; }
  std::wstring Links() const { return root_ + L"links\\"; }
  // The process id keeps two test processes running at once from using the same desktop link.
  static std::wstring DesktopName() { return L"notabix-test-" + std::to_wstring(GetCurrentProcessId()); }
  static std::wstring OnDesktop() { return DesktopDirectory() + L"\\" + DesktopName() + L".lnk"; }

  std::wstring root_;
};

// Only the last extension is dropped. A dot in a directory name is ignored, a name without an
// extension is kept whole, and a bare file name works.
TEST_F(Shortcut, AnEmptyNameGivesTheFileNameWithoutItsExtension) {
  struct Case {
    std::wstring target, name;
  } cases[] = {
      {L"C:\\dir\\a.b.exe", L"a.b"},
      {L"C:\\dir.x\\Notabix.exe", L"Notabix"},
      {L"C:\\dir\\program", L"program"},
      {L"a.exe", L"a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Unit_Shortcuts::DefaultLinkName(c.target), c.name);
}

TEST_F(Shortcut, AGivenFolderGetsTheLinkToTheTargetStartingInItsDirectory) {
  // A trailing backslash on the folder is not doubled.
  ASSERT_TRUE(CreateShortcut(Target(), L"", Links(), -1));
  ASSERT_TRUE(Exists(Links() + L"a.b.lnk"));
  auto link = ReadShellLink(Links() + L"a.b.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, Target());
  EXPECT_EQ(link->working_directory, root_) << "the target's directory, trailing backslash included";
  EXPECT_EQ(link->arguments, L"");
  EXPECT_EQ(link->description, L"");

  // Saved again under the same name, the link is replaced.
  WriteBytes(root_ + L"other.exe", "");
  // This time the folder is passed without its trailing backslash, so both forms are tried. The
  // name "a.b" hits the existing link file.
  std::wstring folder = Links();
  folder.pop_back();
  ASSERT_TRUE(CreateShortcut(root_ + L"other.exe", L"a.b", folder, -1));
  link = ReadShellLink(Links() + L"a.b.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, root_ + L"other.exe");
}

// Every case must return false and leave no Notabix.lnk in links. "|" is a character Windows file
// names cannot contain, and code -2 with an empty folder is refused rather than sent to the
// desktop.
TEST_F(Shortcut, NothingIsMadeForAMissingTargetOrFolderOrAnUnsavableName) {
  struct Case {
    const char* what;
    std::wstring target, name, folder;
    int code;
  } cases[] = {
      {"missing target", root_ + L"missing.exe", L"Notabix", Links(), -1},
      {"missing folder", Target(), L"Notabix", root_ + L"nowhere\\", -1},
      {"empty folder below -1", Target(), L"Notabix", L"", -2},
      {"a name the file system refuses", Target(), L"Nota|bix", Links(), -1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CreateShortcut(c.target, c.name, c.folder, c.code)) << c.what;
    EXPECT_FALSE(Exists(Links() + L"Notabix.lnk")) << c.what;
  }
}

TEST_F(Shortcut, ASpecialFolderCodeOrNoFolderAtAllPutsTheLinkOnTheDesktop) {
  ASSERT_FALSE(Exists(OnDesktop()));
  ASSERT_TRUE(CreateShortcut(Target(), DesktopName(), Links(), 0)) << "code 0 with a folder given";
  EXPECT_TRUE(Exists(OnDesktop()));
  EXPECT_FALSE(Exists(Links() + DesktopName() + L".lnk")) << "the folder is not used";
  // The first link is deleted before the second part, so the second part reads back a link that
  // call alone made.
  ASSERT_TRUE(DeleteFileW(OnDesktop().c_str()));

  ASSERT_TRUE(CreateShortcut(Target(), DesktopName(), L"", -1)) << "no folder, code -1";
  auto link = ReadShellLink(OnDesktop());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, Target());
}

// ---------------------------------------------------------------- web links

TEST(WebLinks, AddressesAreThePagesOnTheReservedDomainWithTheVersionAppended) {
  using desktop::WebPage;
  using desktop::WebPageAddress;
  // ".example" alone is 8 characters, so a host must be longer than that to have a name under the
  // domain.
  for (const char* host : {settings::kDownloadPageHost, settings::kHomePageHost}) {
    const std::string h = host;
    EXPECT_TRUE(h.size() > 8 && h.ends_with(".example")) << h << ": not under the reserved domain";
  }
  const std::wstring download = L"http://www.zembrook.example/XiaZai/?cls=12&qq=Quillory";
  const std::wstring home = L"http://www.zembrook.example/?qq=Quillory";
  // The version is appended directly after the last query value with no separator. An empty
  // version leaves the bare address, and non-ASCII text is appended unchanged.
  EXPECT_EQ(WebPageAddress(WebPage::Download, L"1.0.2010.0526"), download + L"1.0.2010.0526");
  EXPECT_EQ(WebPageAddress(WebPage::Home, L"1.0.2010.0526"), home + L"1.0.2010.0526");
  EXPECT_EQ(WebPageAddress(WebPage::Download, L""), download);
  EXPECT_EQ(WebPageAddress(WebPage::Home, L"2.0 测试"), home + L"2.0 测试");
}

// A request made inside the capture is only recorded. The later request goes to the shell, whose
// handler appends the quoted address and CR LF to the log.
TEST(WebLinks, TheShellIsAskedToOpenTheAddressAndACaptureTakesItsPlace) {
  const std::wstring log = test_files::TempDirectory() + L"notabix-urls-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(log.c_str());
  // The test prefix's command for http addresses appends them to this file.
  ASSERT_TRUE(SetEnvironmentVariableW(L"NOTABIX_URL_LOG", log.c_str()));

  {
    desktop::OpenedAddressCapture capture;
    desktop::OpenWebPage(nullptr, desktop::WebPage::Home, L"9");
    ASSERT_EQ(capture.Requests().size(), 1u);
    EXPECT_EQ(capture.Requests()[0].address, L"http://www.zembrook.example/?qq=Quillory9");
  }
  desktop::OpenWebPage(nullptr, desktop::WebPage::Download, L"1.0.2010.0526");
  const std::string expected = "\"http://www.zembrook.example/XiaZai/?cls=12&qq=Quillory1.0.2010.0526\"\r\n";
  std::string logged;
  // Polls up to 200 times every 100 ms, about 20 seconds, and stops once at least the expected
  // number of bytes has arrived.
  for (int i = 0; i < 200 && logged.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    logged = ReadBytes(log);
  }
  EXPECT_EQ(logged, expected) << "only the request made without a capture reaches the shell";
  DeleteFileW(log.c_str());
}

}  // namespace
