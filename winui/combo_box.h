// The entry list of a combo box (Kind::ComboBox or ComboBoxList).
//
// Entries keep the order they were added in (the boxes do not sort). None of
// these calls changes the text in the box's edit field, and none sends the
// box's change notification, so no change handler runs because of them.
#pragma once

#include <string>
#include <vector>

#include "winui/control.h"

namespace winui::combo_box {

int Count(const Control& box);
std::wstring Item(const Control& box, int index);
std::vector<std::wstring> Items(const Control& box);

// Appends an entry at the end; a box that refuses it raises
// "Unable to insert a line".
void Add(Control& box, const std::wstring& entry);
// Deletes the entry at `index`; an index outside the list raises an error.
void Delete(Control& box, int index);
// Removes every entry and adds `entries` in their order; the edit text stays.
void ReplaceItems(Control& box, const std::vector<std::wstring>& entries);

// The entry currently selected in the drop-down list, -1 when none is. Typing
// in the edit field while the list is closed clears the selection.
int SelectedIndex(const Control& box);
// The first entry equal to `text` over the whole list, letter case ignored,
// -1 when there is none (the box's own exact-match search).
int FindExact(const Control& box, const std::wstring& text);

}  // namespace winui::combo_box
