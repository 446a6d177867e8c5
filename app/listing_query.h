// ADOQuery1: the program's one statement carrier, over the note store.
//
// It carries the current statement and, while open, that statement's static
// result: the places of the rows it listed, in order, and the current row.
// The fields of a row are decoded from the file only when the grid draws the
// row or the program reads it (with the block of rows around it, in one read
// transaction), so opening a listing of 100,000 notes reads no text at all. That is safe because the result cannot go stale behind the
// program's back: this program is the file's only writer (one instance; a
// second start ends at once), and every write it makes either replaces the
// statement here, which closes the result, or deletes the current row, after
// which the same statement is listed afresh; compaction closes the connection,
// and with it the result, before it touches the file.
//
// The protocol every view and write follows:
//  - SetStatement() replaces the statement and closes the query first, so
//    the grid is empty until the next Open().
//  - Open() runs a statement that lists rows: the first row is current, and
//    Eof() is true right after it exactly when nothing was listed.
//  - Execute() runs a statement that writes; the query stays closed.
//  - The fields of every listing are store::listedFieldNames(), in order.
//
// Invariants: closed, the query has no rows, RecNo() is -1 and MoveBy() does
// nothing; open, RecNo() is the 1-based current row, or -1 when the result is
// empty. Listeners hear of every open, close, row deletion and move.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/note_connection.h"
#include "store/note_statement.h"
#include "store/note_store.h"

namespace app {

// Window texts are UTF-16 in wchar_t, the store's in char16_t: the same units.
inline std::u16string ToStoreText(std::wstring_view text) { return {text.begin(), text.end()}; }
inline std::wstring ToWindowText(std::u16string_view text) { return {text.begin(), text.end()}; }

// A statement with its bound values (store/note_statement.h).
using Statement = store::NoteStatement;

class ListingQuery {
 public:
  static constexpr int kFieldCount = 4;

  enum class Change { Opened, Closed, RowDeleted, Moved };
  using Listener = std::function<void(Change)>;

  explicit ListingQuery(store::NoteConnection& connection);

  void SetListener(Listener listener) { listener_ = std::move(listener); }

  // Replaces the statement; closes the query first.
  void SetStatement(Statement statement);
  const std::optional<Statement>& CurrentStatement() const { return statement_; }
  // Lists the rows of a listing statement (whole result at once).
  void Open();
  // Runs a writing statement; the query stays closed.
  void Execute();
  // Closes the result; no error when closed.
  void Close();

  bool Active() const { return active_; }
  bool Eof() const { return eof_; }
  int RecordCount() const { return static_cast<int>(places_.size()); }
  // 1-based current row; -1 when there is none.
  int RecNo() const { return current_ < 0 ? -1 : current_ + 1; }
  // Moves the current row by `rows`, stopping at the first or last row.
  void MoveBy(int rows);
  // Makes the 0-based `row` current (the grid's choice).
  void MoveTo(int row);
  // Deletes the current row from the table and from the result. Throws when
  // the query is closed or empty.
  void Delete();

  static std::u16string FieldName(int field);
  // Field `field` of the current row as text; empty text when there is none.
  std::u16string FieldAsText(int field) const;
  // Field `field` of the 0-based `row`, decoded from the file.
  std::u16string FieldText(int row, int field) const;

 private:
  // Row `row`, decoded with the block of kDecodedBlock rows it lies in.
  const store::NoteRow& RowAt(int row) const;
  void ForgetDecoded() const;
  void Notify(Change change) const;

  store::NoteConnection& connection_;
  std::optional<Statement> statement_;
  bool active_ = false;
  bool eof_ = true;
  std::vector<store::NotePlace> places_;
  int current_ = -1;
  // The block of rows last decoded: the grid asks for each cell of each row
  // it draws in turn, and a screenful is read in one transaction.
  static constexpr int kDecodedBlock = 64;
  mutable int decodedFirst_ = -1;
  mutable std::vector<store::NoteRow> decoded_;
  Listener listener_;
};

}  // namespace app
