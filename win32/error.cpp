/*
 * Builds the runtime_error's what() text as the UTF-8 form of the UTF-16 message.
 */
#include "win32/error.h"

#include "win32/text.h"

namespace win32 {

Error::Error(std::wstring message) : std::runtime_error(ToUtf8(message)), message_(std::move(message)) {}

}  // namespace win32
