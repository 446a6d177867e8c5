// The system clipboard for tests. Wine's clipboard manager opens the
// clipboard for a moment after every change, to offer it to X; these helpers
// wait for such a moment to pass. A test that makes windows in its own
// process passes a wait that keeps their messages flowing meanwhile.
#pragma once

#include <optional>
#include <string>

namespace test_clipboard {

// How a helper waits `ms` milliseconds: Sleep by default.
using Wait = void (*)(int ms);
void SleepFor(int ms);

// Opens the clipboard for this thread, trying for up to three seconds.
bool OpenClipboardPatiently();
// Waits until the clipboard manager has taken in the latest change.
void LetClipboardSettle(Wait wait = SleepFor);
// Replaces the clipboard's content with `text`, as another program would.
bool PutClipboardText(const std::wstring& text, Wait wait = SleepFor);
// The clipboard's text, nothing when it holds none, "<clipboard locked>"
// when it cannot be opened.
std::optional<std::wstring> ClipboardText();
// Whether the clipboard holds text (true when it cannot be opened, so that a
// test expecting an empty clipboard fails).
bool ClipboardHasText();

}  // namespace test_clipboard
