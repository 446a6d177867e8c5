// Errors of the window layer, and the text conversions at the Win32 edge as
// the window layer names them (they live in win32/text.h).
//
// Every error the window layer raises is a winui::Error, a win32::Error: its
// message is in UTF-16, the form in which it is shown to the user; what()
// gives the same message in UTF-8 for logs and test output. Other exceptions
// reaching the error report are shown with their what() text read as UTF-8.
#pragma once

#include <exception>
#include <string>

#include "win32/error.h"
#include "win32/text.h"

namespace winui {

using win32::CutToAnsiBytes;
using win32::SystemErrorText;
using win32::ToUtf8;
using win32::Widen;

class Error : public win32::Error {
 public:
  using win32::Error::Error;
};

// The text an error is reported with: the message of a win32::Error (the
// window layer's and the services'), the what() text of any other.
std::wstring MessageOf(const std::exception& error);

// The default error report's rule: a full stop is added when the message's
// last character sorts above '.'; an empty message stays empty.
std::wstring WithFullStop(std::wstring message);

}  // namespace winui
