// What the window says when an operation fails: one Chinese sentence that
// tells what happened and what the user can do, keyed by the kind of error
// the engine or a service raised, then the error's own message on a line of
// its own as the technical detail.
//
// Invariants:
//  - Every sentence comes from texts.h; none is built from an engine message.
//  - Errors of the window layer and of the Windows services (win32::Error:
//    winui::Error, the category file's, the shell link's) carry texts that
//    are already the user's (the clipboard, the category file, a number that
//    is no number) and are shown as they are.
//  - The password never appears: no engine message carries it.
#pragma once

#include <exception>
#include <string>

namespace app {

// The text the default error report shows for `error`: the sentence, then
// "\n" and the detail where the detail adds something.
std::wstring FailureReport(const std::exception& error);

}  // namespace app
