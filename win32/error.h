// The error of the program's Windows services whose message is already in
// the words the user is shown (a file that cannot be opened, a shell object
// that cannot be made, with the system's own text). It carries the message in
// UTF-16, as it is shown; what() gives it in UTF-8 for logs and test output.
// Each service derives its own type from it; the error report shows any of
// them with its message alone.
#pragma once

#include <stdexcept>
#include <string>

namespace win32 {

class Error : public std::runtime_error {
 public:
  explicit Error(std::wstring message);
  const std::wstring& Message() const { return message_; }

 private:
  std::wstring message_;
};

}  // namespace win32
