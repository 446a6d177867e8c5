// Shell shortcuts (".lnk" files) to a file, placed into one of the shell's
// special folders or into a given folder.
//
// CreateShortcut(target, name, folder, special_folder):
//  - No file at `target`: false, nothing is made.
//  - An empty `name` becomes the target's file name without its directory and
//    without its extension (the part from the last dot on): a.b.exe gives a.b.
//  - The link points to `target` and starts it in the target's directory,
//    trailing backslash included; every other property of the link keeps the
//    shell's default (no arguments, no description, no icon, no hotkey).
//  - An empty `folder` with `special_folder` -1 means the desktop (code 0).
//  - `special_folder` 0 or more (a CSIDL_ code): the link goes into that
//    special folder and `folder` is not used; a special folder without a
//    file-system path gives false.
//  - Otherwise the link goes into `folder`, one trailing backslash removed;
//    a folder that does not exist (an empty one never does) gives false.
//  - The link file is "<folder>\<name>.lnk", created or replaced. The result
//    is true exactly when the shell saved it.
// An error creating the shell's link object or taking its interfaces is
// raised (ShellLinkError with the system's text); nothing else is reported.
// COM must be initialised on the calling thread.
#pragma once

#include <string>

#include "win32/error.h"

namespace Unit_Shortcuts {

class ShellLinkError : public win32::Error {
 public:
  using win32::Error::Error;
};

inline constexpr int kNoSpecialFolder = -1;

bool CreateShortcut(const std::wstring& target, std::wstring name, std::wstring folder, int special_folder);

// The name a link to `target` gets when none is given.
std::wstring DefaultLinkName(const std::wstring& target);

}  // namespace Unit_Shortcuts
