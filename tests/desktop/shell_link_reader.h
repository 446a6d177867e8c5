// Reads a ".lnk" file back through the shell's own link object.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace test_support {

// Each field holds the link's text for it, or stays empty when its getter writes nothing.
struct ShellLinkFields {
  std::wstring path;
  std::wstring working_directory;
  std::wstring arguments;
  std::wstring description;
};

// Returns nullopt when the link object cannot be created or the file cannot be loaded.
// SLGP_RAWPATH returns the path as stored, without expanding environment variables, and both
// interfaces are released before returning.
inline std::optional<ShellLinkFields> ReadShellLink(const std::wstring& link_file) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return std::nullopt;
  std::optional<ShellLinkFields> fields;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(link_file.c_str(), STGM_READ))) {
      wchar_t text[MAX_PATH * 2] = {};
      fields.emplace();
      link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
      fields->path = text;
      // The buffer is reset before each getter, so a getter that writes nothing gives an empty
      // field, not the previous field's text.
      text[0] = 0;
      link->GetWorkingDirectory(text, MAX_PATH * 2);
      fields->working_directory = text;
      text[0] = 0;
      link->GetArguments(text, MAX_PATH * 2);
      fields->arguments = text;
      text[0] = 0;
      link->GetDescription(text, MAX_PATH * 2);
      fields->description = text;
    }
    file->Release();
  }
  link->Release();
  return fields;
}

// The user's desktop directory, without a trailing backslash.
inline std::wstring DesktopDirectory() {
  wchar_t path[MAX_PATH] = {};
  // The result is not checked. If the call fails, path stays all zeros and the returned string is
  // empty.
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

}  // namespace test_support
