/*
 * Builds a shell link object through COM, points it at an existing target file and uses the
 * target's directory as working directory. It then picks the destination folder and saves the link
 * through the object's IPersistFile interface. ComPtr releases each interface when it leaves
 * scope, early returns included. Check turns any failed HRESULT into a ShellLinkError.
 */
#include "desktop/shortcut.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include "win32/text.h"

namespace Unit_Shortcuts {

namespace {

// Owns one COM interface pointer.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  void** put() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

void Check(HRESULT result) {
  if (FAILED(result)) throw ShellLinkError(win32::SystemErrorText(static_cast<unsigned long>(result)));
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::size_t FileNameStart(const std::wstring& path) {
  std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// The file-system path of a special folder, empty when it has none.
std::wstring SpecialFolderPath(int special_folder) {
  PIDLIST_ABSOLUTE item = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, special_folder, &item)) || !item) return {};
  wchar_t path[MAX_PATH] = {};
  const bool found = SHGetPathFromIDListW(item, path);
  // The item list comes from the shell allocator and is freed whether or not a path was found.
  CoTaskMemFree(item);
  return found ? path : L"";
}

}  // namespace

std::wstring DefaultLinkName(const std::wstring& target) {
  std::wstring name = target.substr(FileNameStart(target));
  std::size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool CreateShortcut(const std::wstring& target, std::wstring name, std::wstring folder, int special_folder) {
  if (!FileExists(target)) return false;
  if (name.empty()) name = DefaultLinkName(target);

  ComPtr<IShellLinkW> link;
  Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IShellLinkW,
                         link.put()));
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(target.substr(0, FileNameStart(target)).c_str());

  // Only an empty folder together with -1 means the desktop. Another negative code with an empty
  // folder still reaches the folder branch and fails there.
  if (folder.empty() && special_folder == kNoSpecialFolder) special_folder = CSIDL_DESKTOP;
  if (special_folder >= 0) {
    folder = SpecialFolderPath(special_folder);
    if (folder.empty()) return false;
  } else {
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    if (folder.empty() || !DirectoryExists(folder)) return false;
  }
  const std::wstring link_file = folder + L"\\" + name + L".lnk";

  ComPtr<IPersistFile> file;
  Check(link->QueryInterface(IID_IPersistFile, file.put()));
  // Only S_OK counts as saved; any other result, success codes included, gives false.
  return file->Save(link_file.c_str(), FALSE) == S_OK;
}

}  // namespace Unit_Shortcuts
