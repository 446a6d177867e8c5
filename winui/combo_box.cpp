/*
 * Wraps the combo box messages sent to a control's handle. Failures reported as CB_ERR become
 * winui Errors with the index in their text. Items reads the list one entry at a time through
 * Count and Item, and ReplaceItems is built from single deletes and Add.
 */
#include "winui/combo_box.h"

#include <windows.h>

#include "winui/error.h"

namespace winui::combo_box {

int Count(const Control& box) { return static_cast<int>(SendMessageW(box.Handle(), CB_GETCOUNT, 0, 0)); }

std::wstring Item(const Control& box, int index) {
  LRESULT length = SendMessageW(box.Handle(), CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) throw Error(L"List index out of bounds (" + std::to_wstring(index) + L")");
  // One extra character leaves room for the terminating null that CB_GETLBTEXT writes.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  length = SendMessageW(box.Handle(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  // The string is cut to the length actually copied, or emptied if the read fails.
  text.resize(length == CB_ERR ? 0 : static_cast<std::size_t>(length));
  return text;
}

std::vector<std::wstring> Items(const Control& box) {
  std::vector<std::wstring> items;
  const int count = Count(box);
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) items.push_back(Item(box, i));
  return items;
}

void Add(Control& box, const std::wstring& entry) {
  LRESULT index = SendMessageW(box.Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  if (index == CB_ERR || index == CB_ERRSPACE) throw Error(L"Unable to insert a line");
}

void Delete(Control& box, int index) {
  if (SendMessageW(box.Handle(), CB_DELETESTRING, index, 0) == CB_ERR)
    throw Error(L"List index out of bounds (" + std::to_wstring(index) + L")");
}

void ReplaceItems(Control& box, const std::vector<std::wstring>& entries) {
  // CB_RESETCONTENT would also empty the edit field, and putting its text back
  // would notify a change; deleting the entries one by one leaves the field
  // alone.
  for (int i = Count(box) - 1; i >= 0; --i) SendMessageW(box.Handle(), CB_DELETESTRING, i, 0);
  for (const std::wstring& entry : entries) Add(box, entry);
}

int SelectedIndex(const Control& box) {
  return static_cast<int>(SendMessageW(box.Handle(), CB_GETCURSEL, 0, 0));
}

int FindExact(const Control& box, const std::wstring& text) {
  // A start of -1 searches the whole list from its first entry.
  LRESULT index = SendMessageW(box.Handle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(text.c_str()));
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

}  // namespace winui::combo_box
