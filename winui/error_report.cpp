// The one place where an escaped error is reported: the default error box,
// in the words the program gives (Application::SetErrorText) or the error's
// own message.
#include "winui/application.h"
#include "winui/dialogs.h"
#include "winui/error.h"

namespace winui {

namespace {

Application::ErrorText& ErrorTextHook() {
  static Application::ErrorText text;
  return text;
}

}  // namespace

void Application::SetErrorText(ErrorText text) { ErrorTextHook() = std::move(text); }

void Application::HandleException() {
  try {
    throw;
  } catch (const std::exception& error) {
    const ErrorText& text = ErrorTextHook();
    dialogs::ReportError(text ? text(error) : MessageOf(error));
  } catch (...) {
    dialogs::ReportError(L"Unknown error");
  }
}

}  // namespace winui
