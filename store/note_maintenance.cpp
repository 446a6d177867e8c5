/*
 * Compacts the notes database after taking a copy of it, and turns the engine's unreadable-row
 * reports into lines that name notes by number and title. lostNotes maps one jet::UnreadRow to
 * notes, describe formats one note, and describeLosses runs both over a whole report.
 */
#include "store/note_maintenance.h"

#include "engine/database.h"
#include "store/backups.h"
#include "store/notes_schema.h"

namespace store {

jet::CompactResult compactNotesDatabase(const std::string& path, const std::string& password) {
  // The copy is taken first. If it throws BackupError, compact() is never reached.
  Backups(path, password).beforeCompaction();
  return jet::Database::openForWriting(path, password).compact();
}

std::vector<LostNote> lostNotes(const jet::UnreadRow& row) {
  std::vector<LostNote> notes;
  if (row.table != schema::kTable) return notes;
  // place carries the row's page, slot, column and reason. Each known row copies it, sets its own
  // slot, and fills number and title only when those values hold the expected type.
  LostNote place{std::nullopt, std::nullopt, row.column, row.page, row.slot, row.reason};
  for (const jet::KnownRow& known : row.known) {
    LostNote note = place;
    note.slot = known.slot;
    if (const jet::Value* number = known.value(schema::kNumber); number && std::holds_alternative<int64_t>(*number))
      note.number = std::get<int64_t>(*number);
    if (const jet::Value* title = known.value(schema::kTitle); title && std::holds_alternative<std::u16string>(*title))
      note.title = std::get<std::u16string>(*title);
    notes.push_back(std::move(note));
  }
  // When the page names no note, one entry with only the place stands for the loss, so a
  // notes-table row never gives an empty list.
  if (notes.empty()) notes.push_back(std::move(place));
  return notes;
}

std::string describe(const LostNote& note) {
  std::string text;
  if (note.number) {
    text = "note " + std::to_string(*note.number);
    if (note.title) text += " \"" + jet::toUtf8(*note.title) + "\"";
  } else {
    // For example, page 46 with a slot reads "a note on page 46", and without one "the notes on
    // page 46".
    text = (note.slot ? "a note on page " : "the notes on page ") + std::to_string(note.page);
  }
  if (note.field.empty())
    text += " could not be read";
  else
    text += ": " + (note.field == schema::kRemark ? std::string("remark") : "field \"" + note.field + "\"") +
            " could not be read";
  std::string where = "page " + std::to_string(note.page);
  if (note.slot) where += " slot " + std::to_string(*note.slot);
  return text + " (" + where + ": " + note.reason + ")";
}

std::vector<std::string> describeLosses(const std::vector<jet::UnreadRow>& unread) {
  std::vector<std::string> lines;
  for (const jet::UnreadRow& row : unread) {
    std::vector<LostNote> notes = lostNotes(row);
    // notes is empty only for rows of other tables, which are described by the engine's own words.
    if (notes.empty()) lines.push_back(row.describe());
    for (const LostNote& note : notes) lines.push_back(describe(note));
  }
  return lines;
}

}  // namespace store
