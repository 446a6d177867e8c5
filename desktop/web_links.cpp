/*
 * Builds each page's address from a host setting, a fixed path and query, and the version. It
 * hands the address to ShellExecuteW or, while a capture exists, to the most recent capture.
 * Captures stack through previous_, so they must be destroyed in the reverse order of their
 * creation.
 */
#include "desktop/web_links.h"

#include <shellapi.h>

#include "settings/settings.h"
#include "win32/text.h"

namespace desktop {

namespace {

// The innermost live capture, or null when there is none.
OpenedAddressCapture* active_capture = nullptr;

}  // namespace

std::wstring WebPageAddress(WebPage page, std::wstring_view version) {
  std::wstring address = page == WebPage::Download
                             ? L"http://" + win32::Widen(settings::kDownloadPageHost) + L"/XiaZai/?cls=12&qq=Quillory"
                             : L"http://" + win32::Widen(settings::kHomePageHost) + L"/?qq=Quillory";
  return address.append(version);
}

void OpenWebPage(HWND owner, WebPage page, std::wstring_view version) {
  std::wstring address = WebPageAddress(page, version);
  if (active_capture) {
    active_capture->requests_.push_back({owner, std::move(address)});
    return;
  }
  ShellExecuteW(owner, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

OpenedAddressCapture::OpenedAddressCapture() : previous_(active_capture) { active_capture = this; }

OpenedAddressCapture::~OpenedAddressCapture() { active_capture = previous_; }

}  // namespace desktop
