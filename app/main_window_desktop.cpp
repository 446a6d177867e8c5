// TForm1's desktop integration: start-up step [7], the shortcut to the
// program on the desktop, and the three controls that open the publisher's
// pages with the version text of EditVer, read at each click.
#include "app/main_window.h"
#include "app/program_files.h"
#include "app/texts.h"
#include "desktop/shortcut.h"
#include "desktop/web_links.h"

namespace {

void OpenPublisherPage(TForm1& form, desktop::WebPage page) {
  desktop::OpenWebPage(form.Handle(), page, form.Find("EditVer").Text());
}

}  // namespace

void TForm1::WriteDesktopShortcut() {
  // Whether the shortcut could be saved is not looked at: nothing is shown.
  Unit_Shortcuts::CreateShortcut(app::ExecutablePath(), texts::kShortcutName, L"", Unit_Shortcuts::kNoSpecialFolder);
}

void TForm1::AboutmeClick(winui::Component*) { OpenDownloadPage(); }

void TForm1::ButtonWEBClick(winui::Component*) { OpenDownloadPage(); }

void TForm1::Label2Click(winui::Component*) { OpenHomePage(); }

void TForm1::OpenDownloadPage() { OpenPublisherPage(*this, desktop::WebPage::Download); }

void TForm1::OpenHomePage() { OpenPublisherPage(*this, desktop::WebPage::Home); }
