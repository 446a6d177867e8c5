// The entry list of a combo box: the calls keep the edit text and never run
// the box's change handler; the exact-match search ignores letter case; a
// pick from the list selects, typing in the field clears the selection.
#include <windows.h>

#include <gtest/gtest.h>

#include "winui/combo_box.h"
#include "winui/error.h"
#include "winui/form.h"

namespace {

using namespace winui;
using Entries = std::vector<std::wstring>;

// ComboForm counts how often its change handler runs, so a test can tell whether a list call or
// typing fired the box's change event.
class ComboForm : public Form {
 public:
  ComboForm() : Form("ComboForm") {}
  int changes = 0;
  void BoxChange(Component*) { ++changes; }

 protected:
  // ResolveHandler looks the description's handler name up in the static table, so the box's
  // on_change value "BoxChange" binds to the member function.
  Handler ResolveHandler(std::string_view name) override {
    static const std::vector<Bind<ComboForm>> table{{"BoxChange", &ComboForm::BoxChange}};
    return ResolveFrom<ComboForm>(*this, table, name);
  }
};

class ComboBox : public ::testing::Test {
 protected:
  void SetUp() override {
    description_.name = "ComboForm";
    description_.client_width = 200;
    description_.client_height = 60;
    description_.font = {L"宋体", -12, GB2312_CHARSET};
    // The entry list holds "网站帐号" twice, at indices 0 and 2, so the search test can check that the
    // first match is returned and the pick test can select the later copy.
    description_.controls = {{.name = "Box", .kind = Kind::ComboBox, .bounds = {10, 10, 150, 21}, .tab_order = 0,
                              .items = {L"网站帐号", L"QQ帐号", L"网站帐号"}, .on_change = "BoxChange"}};
    form_.Build(description_);
  }
  Control& Box() { return form_.Find("Box"); }
  // The combo box keeps its text field in a child window of class "Edit"; typing has to reach that
  // child, not the combo box.
  HWND EditField() { return FindWindowExW(Box().Handle(), nullptr, L"Edit", nullptr); }
  // Selecting all of the field first and then sending WM_CHAR for each character replaces the
  // whole text the way a user's keystrokes do, unlike SetText.
  void TypeByHand(const std::wstring& text) {
    SendMessageW(EditField(), EM_SETSEL, 0, -1);
    for (wchar_t c : text) SendMessageW(EditField(), WM_CHAR, c, 1);
  }

  FormDescription description_;
  ComboForm form_;
};

TEST_F(ComboBox, ListCallsKeepTheEditTextAndRunNoChangeHandler) {
  Box().SetText(L"筛选中");
  // SetText may itself count as a change, so the counter is reset after it and only the list calls
  // that follow are measured.
  form_.changes = 0;
  combo_box::Add(Box(), L"银行帐号");
  combo_box::Delete(Box(), 0);
  // Traced: the list starts as [网站帐号, QQ帐号, 网站帐号]; Add appends 银行帐号, and Delete(0) drops the first
  // entry, which leaves exactly these three.
  EXPECT_EQ(combo_box::Items(Box()), (Entries{L"QQ帐号", L"网站帐号", L"银行帐号"}));
  combo_box::ReplaceItems(Box(), {L"甲", L"", L"乙"});
  EXPECT_EQ(combo_box::Items(Box()), (Entries{L"甲", L"", L"乙"}));
  // An empty replacement is allowed and leaves no entries, while the text typed earlier stays in
  // the field.
  combo_box::ReplaceItems(Box(), {});
  EXPECT_EQ(combo_box::Count(Box()), 0);
  EXPECT_EQ(Box().Text(), L"筛选中");
  EXPECT_EQ(form_.changes, 0);
  // After the list is emptied, index 0 is out of range, so Delete throws Error instead of doing
  // nothing.
  EXPECT_THROW(combo_box::Delete(Box(), 0), Error);
}

TEST_F(ComboBox, ExactSearchIgnoresLetterCaseButNotSpacesAndFindsTheFirst) {
  EXPECT_EQ(combo_box::FindExact(Box(), L"qq帐号"), 1);
  EXPECT_EQ(combo_box::FindExact(Box(), L"QQ帐号"), 1);
  // Trailing spaces count, so "QQ帐号 " matches no entry.
  EXPECT_EQ(combo_box::FindExact(Box(), L"QQ帐号 "), -1);
  EXPECT_EQ(combo_box::FindExact(Box(), L"QQ"), -1) << "whole text against whole entry";
  EXPECT_EQ(combo_box::FindExact(Box(), L"网站帐号"), 0);
}

TEST_F(ComboBox, APickSelectsItsEntryAndTypingClearsTheSelection) {
  EXPECT_EQ(combo_box::SelectedIndex(Box()), -1);
  SendMessageW(Box().Handle(), CB_SETCURSEL, 2, 0);
  EXPECT_EQ(combo_box::SelectedIndex(Box()), 2);
  EXPECT_EQ(Box().Text(), L"网站帐号");
  // Retyping the picked entry's exact text still clears the selection; the box does not match the
  // text back to an entry.
  TypeByHand(L"网站帐号");
  EXPECT_EQ(Box().Text(), L"网站帐号");
  EXPECT_EQ(combo_box::SelectedIndex(Box()), -1) << "the same text typed is not a pick";
  EXPECT_GT(form_.changes, 0) << "typing is a change";
}

}  // namespace
