// TForm1's category list: start-up step [4] and the "+" and "-" buttons.
//
// Edit_FenLei's entries are the master list: "class.dat" is always written
// from them, and the duplicate test and the removal work on them.
// ComboBoxClass, the category filter, is never edited directly: after every
// write it is loaded from the file again, which keeps the text shown in it
// and does not run the filter. Errors leave the handlers as they are; the
// steps after the failing one do not run.
#include "app/main_window.h"
#include "app/program_files.h"
#include "app/texts.h"
#include "categories/category_file.h"
#include "winui/combo_box.h"
#include "winui/dialogs.h"

namespace {

categories::CategoryFile CategoryFile() { return categories::CategoryFile(app::ExecutableDirectory()); }

}  // namespace

void TForm1::LoadCategoryList() {
  // A missing file is made from the entries Edit_FenLei starts with, the
  // default categories; an existing one is only read.
  if (!CategoryFile().Exists()) WriteCategoryFile();
  ReadCategoryFileInto("Edit_FenLei");
  ReadCategoryFileInto("ComboBoxClass");
}

void TForm1::Button_Edit_FenLei_addClick(winui::Component*) { AddCategory(); }

void TForm1::Button_Edit_FenLei_DelClick(winui::Component*) { RemoveCategory(); }

void TForm1::AddCategory() {
  winui::Control& field = Find("Edit_FenLei");
  const std::wstring category = field.Text();
  if (category.empty()) {
    winui::dialogs::Information(texts::kFillInCategory);
    return;
  }
  if (winui::combo_box::FindExact(field, category) != -1) {
    winui::dialogs::Information(texts::kCategoryExists);
    return;
  }
  winui::combo_box::Add(field, category);
  WriteCategoryFile();
  ReadCategoryFileInto("ComboBoxClass");
  winui::dialogs::Information(texts::kCategoryAdded);
  field.SetText(L"");
}

void TForm1::RemoveCategory() {
  winui::Control& field = Find("Edit_FenLei");
  if (field.Text().empty()) {
    winui::dialogs::Information(texts::kChooseCategoryToRemove);
    return;
  }
  if (!winui::dialogs::ConfirmWarning(texts::kConfirmRemoveCategory, texts::kWarningCaption)) return;
  // Only an entry picked from the list is removed, whatever the field shows:
  // typing in the field clears the pick.
  if (int picked = winui::combo_box::SelectedIndex(field); picked != -1) winui::combo_box::Delete(field, picked);
  WriteCategoryFile();
  ReadCategoryFileInto("ComboBoxClass");
  ClearForm();
}

void TForm1::WriteCategoryFile() { CategoryFile().Write(winui::combo_box::Items(Find("Edit_FenLei"))); }

void TForm1::ReadCategoryFileInto(std::string_view box_name) {
  winui::combo_box::ReplaceItems(Find(box_name), CategoryFile().Read());
}
