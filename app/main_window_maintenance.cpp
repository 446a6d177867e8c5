// TForm1's maintenance commands on the settings tab: compaction of the
// database in place ("压缩修复") and deleting every record ("清空数据").
#include "app/main_window.h"
#include "app/program_files.h"
#include "app/texts.h"
#include "store/backups.h"
#include "store/note_maintenance.h"
#include "winui/dialogs.h"
#include "winui/error.h"

namespace {

std::wstring PlaceText(const jet::UnreadRow& row) {
  std::wstring text = texts::kRepairPlaceTable + winui::Widen(row.table) + texts::kRepairPlacePage +
                      std::to_wstring(row.page);
  if (!row.slot) return text + texts::kRepairPlaceWholePage;
  text += texts::kRepairPlaceSlot + std::to_wstring(*row.slot) + texts::kRepairPlaceRow;
  if (!row.column.empty())
    text += texts::kRepairPlaceColumnBefore + winui::Widen(row.column) + texts::kRepairPlaceColumnAfter;
  return text;
}

// A lost note as the file still names it: by number and title, by number,
// or by its page when nothing of it is left.
std::wstring LostNoteText(const store::LostNote& note) {
  if (!note.number)
    return texts::kLostNotePageBefore + std::to_wstring(note.page) +
           (note.slot ? texts::kLostNoteOnPageOne : texts::kLostNoteOnPageAll);
  std::wstring text = texts::kLostNoteNumber + std::to_wstring(*note.number);
  if (note.title) text += texts::kLostNoteTitleBefore + winui::Widen(jet::toUtf8(*note.title)) + texts::kLostNoteTitleAfter;
  if (note.field.empty()) return text + texts::kLostNoteWhole;
  return text + texts::kLostNoteFieldBefore + winui::Widen(note.field) + texts::kLostNoteUnreadable;
}

// The box after a compaction that repaired the database: that it was
// repaired, the notes (or places of other tables) that could not be read,
// where the original was kept.
std::wstring RepairText(const jet::RepairReport& repair) {
  std::wstring text = std::wstring(texts::kRepairDone) + L"\n";
  if (repair.lossless()) {
    text += std::wstring(texts::kRepairNothingLost) + L"\n";
  } else {
    std::vector<std::wstring> lines;
    for (const jet::UnreadRow& row : repair.unread) {
      std::vector<store::LostNote> notes = store::lostNotes(row);
      if (notes.empty()) lines.push_back(PlaceText(row));
      for (const store::LostNote& note : notes) lines.push_back(LostNoteText(note));
    }
    text += std::wstring(texts::kRepairUnreadBefore) + L"\n";
    for (std::size_t i = 0; i < lines.size() && i < texts::kRepairUnreadShown; ++i) text += lines[i] + L"\n";
    if (lines.size() > texts::kRepairUnreadShown)
      text += texts::kRepairMoreBefore + std::to_wstring(lines.size() - texts::kRepairUnreadShown) +
              texts::kRepairMoreAfter + L"\n";
  }
  return text + texts::kRepairKeptOriginal + winui::Widen(repair.keptOriginal);
}

}  // namespace

void TForm1::Button11Click(winui::Component*) { CompactDatabase(); }

void TForm1::Button9Click(winui::Component*) { ClearAllNotes(); }

void TForm1::CompactDatabase() {
  if (!DatabaseFileExists()) {
    winui::dialogs::Information(texts::kMissingDatabase);
    return;
  }
  // The compaction needs the file to itself; the next statement reopens it.
  CloseConnection();
  std::optional<jet::RepairReport> repair;
  const bool compacted = Unit_DB::CompactJetDatabase(app::DatabaseFilePath(), app::DatabasePassword(), &repair);
  winui::dialogs::Information(compacted ? texts::kCompactionDone : texts::kCompactionFailed);
  if (compacted && repair) winui::dialogs::Information(RepairText(*repair));
}

void TForm1::ClearAllNotes() {
  if (!winui::dialogs::ConfirmWarning(texts::kReallyDeleteAll, texts::kWarningCaption)) return;
  try {
    // Every note is kept in a copy first.
    ADOConnection1->backups().beforeDestroying();
    RunWrite(app::Statement::DeleteAll());
    ShowView(app::Statement::SelectAll());
    ClearForm();
    RefreshList();
  } catch (const store::BackupError&) {
    // A copy that cannot be made stops here with every note in place and,
    // unlike the other failures, says why: silence would read as done.
    throw;
  } catch (...) {
    // No message follows, on success or on failure; the steps after a
    // failing one do not run.
  }
}

namespace Unit_DB {

bool CompactJetDatabase(const std::wstring& database_file, const std::wstring& password,
                        std::optional<jet::RepairReport>* repair) {
  try {
    // A copy of a sound file is kept first (store/backups.h); if it cannot
    // be made the compaction does not run and fails like any other.
    jet::CompactResult result = store::compactNotesDatabase(winui::ToUtf8(database_file), winui::ToUtf8(password));
    if (repair) *repair = std::move(result.repair);
    return true;
  } catch (...) {
    return false;  // the result is the whole report: no detail is shown
  }
}

}  // namespace Unit_DB
