// The publisher's web pages, opened in the user's default browser with the
// program's version text appended to the address.
//
// The download page is http://<download host>/XiaZai/?cls=12&qq=Quillory and
// the home page http://<home host>/?qq=Quillory; the hosts are settings. The
// version text follows the address directly, with no separator, so it ends
// up in the value of the query key qq. The shell is asked to open the address
// with its default action; whether it could is not looked at.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace desktop {

enum class WebPage { Download, Home };

// The address that is opened for `page` with `version` appended.
std::wstring WebPageAddress(WebPage page, std::wstring_view version);

// Asks the shell to open the page's address, owned by `owner` (may be null).
void OpenWebPage(HWND owner, WebPage page, std::wstring_view version);

// While a capture is alive, OpenWebPage records each request instead of
// asking the shell, so tests see the address without starting a browser.
class OpenedAddressCapture {
 public:
  struct Request {
    HWND owner = nullptr;
    std::wstring address;
  };
  OpenedAddressCapture();
  ~OpenedAddressCapture();
  OpenedAddressCapture(const OpenedAddressCapture&) = delete;
  OpenedAddressCapture& operator=(const OpenedAddressCapture&) = delete;
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  friend void OpenWebPage(HWND, WebPage, std::wstring_view);
  std::vector<Request> requests_;
  OpenedAddressCapture* previous_;
};

}  // namespace desktop
