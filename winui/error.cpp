/*
 * Builds the text of error reports.
 */
#include "winui/error.h"

namespace winui {

std::wstring MessageOf(const std::exception& error) {
  if (auto* own = dynamic_cast<const win32::Error*>(&error)) return own->Message();
  return Widen(error.what());
}

std::wstring WithFullStop(std::wstring message) {
  // '?' sorts above '.' and gains one; '!' and '.' do not.
  if (!message.empty() && message.back() > L'.') message += L'.';
  return message;
}

}  // namespace winui
