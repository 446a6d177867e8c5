// TForm1's maintenance commands on the settings tab: compaction of the
// database in place ("压缩修复") and deleting every record ("清空数据").
#include "app/main_window.h"
#include "app/program_files.h"
#include "app/texts.h"
#include "store/note_maintenance.h"
#include "winui/dialogs.h"
#include "winui/error.h"

void TForm1::Button11Click(winui::Component*) {
  if (!DatabaseFileExists()) {
    winui::dialogs::Information(texts::kMissingDatabase);
    return;
  }
  // The compaction needs the file to itself; the next statement reopens it.
  CloseConnection();
  const bool compacted = Unit_DB::CompactJetDatabase(app::DatabaseFilePath(), app::DatabasePassword());
  winui::dialogs::Information(compacted ? texts::kCompactionDone : texts::kCompactionFailed);
}

void TForm1::Button9Click(winui::Component*) {
  if (!winui::dialogs::ConfirmWarning(texts::kReallyDeleteAll, texts::kWarningCaption)) return;
  try {
    RunWrite(app::Statement::DeleteAll());
    RunListing(app::Statement::SelectAll());
    Perform(winui::Event::Click, "Button_ClearAllEdit");
    Perform(winui::Event::Click, "Button_Refresh");
  } catch (...) {
    // No message follows, on success or on failure; the steps after a
    // failing one do not run.
  }
}

namespace Unit_DB {

bool CompactJetDatabase(const std::wstring& database_file, const std::wstring& password) {
  try {
    store::compactNotesDatabase(winui::ToUtf8(database_file), winui::ToUtf8(password));
    return true;
  } catch (...) {
    return false;  // the result is the whole report: no detail is shown
  }
}

}  // namespace Unit_DB
