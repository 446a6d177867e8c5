/*
 * Turns any exception into the text the default error report shows. FailureReport passes errors of
 * the window layer through unchanged; for every other error, WordsFor picks a sentence from
 * texts.h by the error's dynamic type. The two Sentence overloads build that sentence for I/O and
 * backup errors, splicing in the database path or the program folder where the user has to act.
 * The error's own message then follows on a new line as detail, unless it is empty or the Words
 * say to leave it out.
 */
#include "app/failure_texts.h"

#include <chrono>
#include <string>

#include "app/program_files.h"
#include "app/texts.h"
#include "engine/errors.h"
#include "store/backups.h"
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "winui/error.h"

namespace app {
namespace {

using jet::IoError;

// "...修改,这次操作没有完成(已等待5秒).请稍后再试."
std::wstring InUse(const IoError& error) {
  // The Unknown holder returns the bare sentence at once, so it never gets the waited time or the
  // try-again tail.
  std::wstring text;
  switch (error.holder()) {
    case IoError::Holder::Reader: text = texts::kFailureInUseReading; break;
    case IoError::Holder::Writer: text = texts::kFailureInUseWriting; break;
    case IoError::Holder::Unknown: return texts::kFailureInUse;
  }
  if (error.waited().count() > 0) {
    // Adding 500 before dividing rounds to the nearest thousand: 4500 gives 5, 4499 gives 4, and
    // any count from 1 to 499 gives 0.
    const auto seconds = (error.waited().count() + 500) / 1000;
    text += texts::kFailureWaitedBefore + std::to_wstring(seconds) + texts::kFailureWaitedAfter;
  }
  return text + texts::kFailureTryAgain;
}

// Kinds that point at a file name it between their before and after texts; Other leaves the switch
// and gets the general I/O sentence, built the same way.
std::wstring Sentence(const IoError& error) {
  switch (error.kind()) {
    case IoError::Kind::Locked: return InUse(error);
    case IoError::Kind::ReadOnly:
      return texts::kFailureReadOnlyBefore + DatabaseFilePath() + texts::kFailureReadOnlyAfter;
    case IoError::Kind::AccessDenied:
      return texts::kFailureAccessDeniedBefore + ExecutableDirectory() + texts::kFailureAccessDeniedAfter;
    case IoError::Kind::NoSpace: return texts::kFailureDiskFull;
    case IoError::Kind::NotFound: return texts::kFailureMissingBefore + DatabaseFilePath() + texts::kFailureMissingAfter;
    case IoError::Kind::Other: break;
  }
  return texts::kFailureIoBefore + DatabaseFilePath() + texts::kFailureIoAfter;
}

// Both limits come from the schema constants as decimal numbers, so the sentence follows any
// change to them.
std::wstring TooLong() {
  return texts::kFailureTooLongBefore + std::to_wstring(store::schema::kCategoryCharacters) +
         texts::kFailureTooLongMiddle + std::to_wstring(store::schema::kTitleCharacters) + texts::kFailureTooLongAfter;
}

struct Words {
  std::wstring sentence;
  // False for the wrong password only, so that error's own message is never appended.
  bool withDetail = true;
};

// The copy kept before a write could not be made, and the write did not run:
// a full disk, a folder that takes no file or a damaged file read as they
// would for the write itself.
std::wstring Sentence(const store::BackupError& error) {
  if (error.cause() == store::BackupError::Cause::Damaged) return texts::kFailureDamaged;
  // A known I/O kind is wrapped in a new IoError, so a failed backup reads exactly as the same
  // failure would on the write itself.
  if (error.ioKind() && *error.ioKind() != IoError::Kind::Other) return Sentence(IoError(*error.ioKind(), error.what()));
  return texts::kFailureBackupBefore + ExecutableDirectory() + texts::kFailureBackupAfter;
}

// The tests run in order and the first match wins, because dynamic_cast also matches derived
// classes; a more specific class must come before any base it derives from, as the unreadable-note
// test does before the note-store one.
Words WordsFor(const std::exception& error) {
  if (auto* io = dynamic_cast<const IoError*>(&error)) return {Sentence(*io)};
  if (auto* backup = dynamic_cast<const store::BackupError*>(&error)) return {Sentence(*backup)};
  if (dynamic_cast<const jet::WrongPasswordError*>(&error)) return {texts::kFailureWrongPassword, false};
  if (dynamic_cast<const jet::FormatError*>(&error)) return {texts::kFailureDamaged};
  if (dynamic_cast<const jet::UnsupportedFormatError*>(&error))
    return {texts::kFailureNotOurFormatBefore + DatabaseFilePath() + texts::kFailureNotOurFormatAfter};
  if (dynamic_cast<const jet::ValueError*>(&error)) return {TooLong()};
  if (dynamic_cast<const jet::DuplicateKeyError*>(&error)) return {texts::kFailureDuplicate};
  if (dynamic_cast<const jet::ReadOnlyTableError*>(&error)) return {texts::kFailureReadOnlyTable};
  if (dynamic_cast<const jet::LikePatternError*>(&error)) return {texts::kFailureSearchPattern};
  if (dynamic_cast<const store::UnreadableNoteError*>(&error)) return {texts::kUnreadableNoteNotModified};
  if (dynamic_cast<const store::NoteStoreError*>(&error)) return {texts::kFailureNotesTable};
  // Anything unrecognised gets the general sentence, but it still carries its own message as
  // detail.
  return {texts::kFailureUnexpected};
}

}  // namespace

std::wstring FailureReport(const std::exception& error) {
  // The window layer's and the services' own errors are in the user's words already.
  if (dynamic_cast<const win32::Error*>(&error)) return winui::MessageOf(error);
  const Words words = WordsFor(error);
  const std::wstring detail = winui::MessageOf(error);
  // With an empty detail, no trailing newline is added.
  if (!words.withDetail || detail.empty()) return words.sentence;
  return words.sentence + L"\n" + detail;
}

}  // namespace app
