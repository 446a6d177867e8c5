// What Notabix.exe carries in its resources, read back from the file: the
// application manifest, the icon at every size Windows asks for, and the
// version of assets/version.h.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/texts.h"
#include "assets/version.h"
#include "test_files.h"

namespace {

// The build's Notabix.exe, as Wine sees the host's file system.
std::wstring BuiltExe() { return test_files::HostPath(NOTABIX_EXE); }

// Every test in the suite shares one module handle. It is opened once per suite and freed at the
// end, so all resource views stay valid across the tests.
class NotabixResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loading as a data file and image resource maps the file's resources without running its
    // code. A null handle is not reported here; SetUp reports it before each test, together with
    // the error code.
    module_ = LoadLibraryExW(BuiltExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
  }
  // An ASSERT in SetUp ends the test before its body, so no test reads resources through a null
  // module.
  void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot open " << NOTABIX_EXE << ": " << GetLastError(); }

  // The bytes of resource `id` of `type`; empty when there is none.
  static std::string_view Resource(const wchar_t* type, const wchar_t* id) {
    // FindResourceW takes the id before the type, the reverse of this helper's parameter order.
    HRSRC found = FindResourceW(module_, id, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    // The view points into the mapped module. It stays valid only until TearDownTestSuite frees
    // the module.
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
  }

  static inline HMODULE module_ = nullptr;
};

// The names of every resource of `type`.
std::vector<ULONG_PTR> ResourceIds(HMODULE module, const wchar_t* type) {
  // A resource named by number arrives as that number in the name pointer. That is why the
  // manifest test can compare the list with {1}.
  std::vector<ULONG_PTR> ids;
  EnumResourceNamesW(
      module, type,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        // The captureless lambda converts to the plain callback pointer the API takes, and the
        // vector travels through the LONG_PTR parameter. Returning TRUE keeps the enumeration
        // going over all names.
        reinterpret_cast<std::vector<ULONG_PTR>*>(param)->push_back(reinterpret_cast<ULONG_PTR>(name));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

// The text of element `element` (its first one) in `xml`, without its tags;
// "" when it is missing.
std::string ElementText(std::string_view xml, std::string_view element) {
  // Only the opening tag's name prefix is matched, so "<dpiAware" would also match
  // "<dpiAwareness". The manifest test relies on dpiAware coming first.
  std::string open_tag = "<", close_tag = "</";
  open_tag += element;
  close_tag += element;
  const std::size_t open = xml.find(open_tag);
  if (open == std::string_view::npos) return "";
  // Starting after the opening tag's '>' skips any attributes such as xmlns, so only the element's
  // text is returned.
  const std::size_t start = xml.find('>', open) + 1;
  const std::size_t end = xml.find(close_tag, start);
  return std::string(xml.substr(start, end - start));
}

TEST_F(NotabixResources, TheManifestIsResourceOneAndAsksForWhatTheProgramNeeds) {
  // Exactly one manifest, with integer id 1, the id Windows reads for a process's own manifest at
  // start.
  EXPECT_EQ(ResourceIds(module_, RT_MANIFEST), std::vector<ULONG_PTR>{1}) << "one manifest, the one read at start";
  const std::string_view xml = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(xml.empty());
  auto has = [&xml](std::string_view text) { return xml.find(text) != std::string_view::npos; };

  // Common Controls 6.
  EXPECT_TRUE(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  // Both attributes are matched as exact text, quoting included, so a change in spacing or
  // attribute form fails the test.
  EXPECT_TRUE(has("publicKeyToken=\"6595b64144ccf1df\""));
  // Per-monitor aware, version 2 first, then version 1; true/pm before both.
  EXPECT_EQ(ElementText(xml, "dpiAwareness"), "PerMonitorV2, PerMonitor");
  // ElementText takes the first "<dpiAware" in the text, which is this element only while it stays
  // before dpiAwareness.
  EXPECT_EQ(ElementText(xml, "dpiAware"), "true/pm");
  // Checks that PerMonitorV2 sits directly after the opening tag that carries the 2016
  // WindowsSettings namespace.
  EXPECT_TRUE(has("xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"));
  // Windows 7, 8, 8.1, and 10 and 11.
  for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                         "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    // Each id must appear as a self-closed element, with this exact quoting and no space before
    // "/>".
    std::string entry = "<supportedOS Id=\"";
    entry += os;
    entry += "\"/>";
    EXPECT_TRUE(has(entry)) << os;
  }
  EXPECT_TRUE(has("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  // The ANSI code page stays the system's: no UTF-8 or other code page.
  EXPECT_FALSE(has("<activeCodePage"));
}

#pragma pack(push, 2)
// One 14-byte entry of an RT_GROUP_ICON directory. Packing to 2 keeps the WORD id right after the
// DWORD size, with no padding.
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(NotabixResources, TheIconHoldsEverySizeWindowsAsksForWithAPng256) {
  const std::string_view group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  // The directory starts with three WORDs: reserved, type and count. The count is therefore at
  // offset 4.
  std::memcpy(&count, group.data() + 4, sizeof(count));
  // With 8 entries the group must be exactly 6 + 8 × 14 = 118 bytes; extra or missing bytes fail.
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(IconGroupEntry), sizeof(entry));
    // In the icon directory format a width byte of 0 stands for 256.
    const int size = entry.width ? entry.width : 256;
    SCOPED_TRACE(size);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    sizes.insert(size);
    // The entry's id names the RT_ICON resource holding that image, and its size must equal the
    // entry's byte count.
    const std::string_view image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes);
    if (size == 256) {
      EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << "the 256 image is a PNG";
    } else {
      // A non-PNG image starts with a BITMAPINFOHEADER. Its height counts the colour rows and the
      // mask rows together, so only the width is compared.
      BITMAPINFOHEADER header;
      ASSERT_GE(image.size(), sizeof(header));
      std::memcpy(&header, image.data(), sizeof(header));
      EXPECT_EQ(header.biWidth, size);
      EXPECT_EQ(header.biBitCount, 32) << "with its alpha channel";
    }
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));

  // Windows picks the image of the size it asks for.
  for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
    // Each size is asked for in turn, and the width of the colour bitmap that comes back is
    // compared with the requested size.
    HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // GetIconInfo hands back its own colour and mask bitmaps, which the caller must delete along
    // with the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST_F(NotabixResources, TheVersionIsTheOneOfVersionHEverywhere) {
  const std::wstring exe = BuiltExe();
  DWORD ignored = 0;
  // A failed size query returns 0, giving an empty buffer that the next assert catches.
  std::vector<BYTE> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\\" yields the fixed VS_FIXEDFILEINFO block.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG puts its second argument in the high word: major 1 with minor 2 gives 0x00010002. The
  // low DWORD likewise holds YEAR high and DATE low.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(NOTABIX_VERSION_MINOR, NOTABIX_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(NOTABIX_VERSION_DATE, NOTABIX_VERSION_YEAR)));
  wchar_t* text = nullptr;
  // The StringFileInfo key is language then code page in hex. The query fails if the resource has
  // no block under exactly this key.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\080403a8\\FileVersion", reinterpret_cast<void**>(&text),
                             &length));
  // The empty L"" literal before the macro's narrow string literal makes the whole concatenation
  // wide.
  EXPECT_EQ(std::wstring(text), std::wstring(L"" NOTABIX_VERSION_TEXT));
  EXPECT_EQ(std::wstring(texts::kVersion), std::wstring(L"" NOTABIX_VERSION_TEXT)) << "the window's version text";
  // The numbers and the text are the same version (the text's last number
  // keeps a leading zero).
  int numbers[4] = {};
  // %d reads a last part written as 0315 as 315, so the text still matches the numeric DATE.
  ASSERT_EQ(std::sscanf(NOTABIX_VERSION_TEXT, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]), 4);
  EXPECT_EQ(numbers[0], NOTABIX_VERSION_MAJOR);
  EXPECT_EQ(numbers[1], NOTABIX_VERSION_MINOR);
  EXPECT_EQ(numbers[2], NOTABIX_VERSION_YEAR);
  EXPECT_EQ(numbers[3], NOTABIX_VERSION_DATE);
}

}  // namespace
