// Errors of the window layer and the program, and the text conversions at the
// Win32 edge.
//
// Every error the program raises is a winui::Error carrying its message in
// UTF-16, the form in which it is shown to the user; what() gives the same
// message in UTF-8 for logs and test output. Other exceptions reaching the
// error report are shown with their what() text read as UTF-8.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace winui {

std::wstring Widen(std::string_view utf8);
std::string ToUtf8(std::wstring_view text);

// `text` in the system's ANSI code page, cut to at most `max_bytes` bytes
// without splitting a double-byte character, and back to UTF-16. The shell's
// tooltip and balloon fields are measured in ANSI bytes.
std::wstring CutToAnsiBytes(std::wstring_view text, std::size_t max_bytes);

// The system's own text for a Win32 error code or an HRESULT, without the
// line end and closing full stop the system puts after it (the error report
// adds its own). Never empty: an unknown code gives its number.
std::wstring SystemErrorText(unsigned long code);

class Error : public std::runtime_error {
 public:
  explicit Error(std::wstring message);
  const std::wstring& Message() const { return message_; }

 private:
  std::wstring message_;
};

// The text an error is reported with.
std::wstring MessageOf(const std::exception& error);

// The default error report's rule: a full stop is added when the message's
// last character sorts above '.'; an empty message stays empty.
std::wstring WithFullStop(std::wstring message);

}  // namespace winui
