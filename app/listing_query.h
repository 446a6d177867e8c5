// ADOQuery1: the program's one statement carrier, over the note store.
//
// It carries the current statement and, while open, that statement's result:
// the places of the rows it listed, in order, with the table's stamp as they
// were taken, and the current row. The fields of a row are decoded from the
// file only when the grid draws the row or the program reads it (with the
// block of rows around it, in one read transaction), so opening a listing of
// 100,000 notes reads no text at all.
//
// Other programs (notabix-db, a second handle) may write the file while the
// result is open, and a place is only good while nobody inserts, deletes or
// compacts. So every read of rows first checks the stamp, in the same
// transaction: when the table changed, the same statement is listed again at
// once (Relist), the current row kept by its 编号 where that note still
// exists, otherwise at the same position. A read while the grid paints
// (FieldText) cannot change the rows under it: it draws nothing for that
// cell and asks for a repaint, and the check made before each paint
// (Revalidate) lists again. Revalidate also drops the decoded rows, so each
// paint shows the rows as the file holds them then.
//
// A note that cannot be read (a damaged page, row or value) is listed all
// the same; each field that cannot be read reads as texts::kUnreadableField,
// and UnreadableCount() says how many such notes the listing met.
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
// empty. Listeners hear of every open, close, row deletion, listing again
// and move, and of a read from painting that found the places stale.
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

  enum class Change { Opened, Closed, RowDeleted, Relisted, Moved, Stale };
  using Listener = std::function<void(Change)>;

  explicit ListingQuery(store::NoteConnection& connection);

  void SetListener(Listener listener) { listener_ = std::move(listener); }
  // Heard after the listener, when the statement was listed again because
  // the table changed (the window's report of the count).
  void SetOnRelisted(std::function<void()> onRelisted) { onRelisted_ = std::move(onRelisted); }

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
  int RecordCount() const { return static_cast<int>(listing_.places.size()); }
  // How many notes of the open result could not be read.
  int UnreadableCount() const { return static_cast<int>(listing_.unreadable); }
  // Before the grid paints: lists again when the table changed since the
  // places were taken, and forgets the rows decoded so far either way.
  void Revalidate();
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
  // Lists again first when the places went stale.
  std::u16string FieldAsText(int field);
  // Field `field` of the 0-based `row`, decoded from the file (the grid's
  // cells). When the places went stale, it lists again if `may_relist`;
  // otherwise (painting) it asks for a repaint (Change::Stale) and throws
  // winui::Error.
  std::u16string FieldText(int row, int field, bool may_relist);

 private:
  // Row `row`, decoded with the block of kDecodedBlock rows it lies in;
  // nothing when the places went stale.
  const store::ListedNote* RowAt(int row) const;
  // RowAt, listing again when the places went stale.
  const store::ListedNote& CurrentRowAt(int row);
  // Lists the statement again, keeping the current row by its 编号 when it
  // is known, otherwise by position.
  void Relist();
  // Takes the 编号 of the current row from the decoded block, when it is there.
  void NoteCurrentNumber() const;
  static std::u16string TextOf(const store::ListedNote& row, int field);
  void ForgetDecoded() const;
  void Notify(Change change) const;

  store::NoteConnection& connection_;
  std::optional<Statement> statement_;
  bool active_ = false;
  bool eof_ = true;
  store::NoteListing listing_;
  int current_ = -1;
  // The block of rows last decoded: the grid asks for each cell of each row
  // it draws in turn, and a screenful is read in one transaction.
  static constexpr int kDecodedBlock = 64;
  mutable int decodedFirst_ = -1;
  mutable std::vector<store::ListedNote> decoded_;
  // The 编号 of the current row, known once the row was decoded: kept across
  // listing again.
  mutable std::optional<int64_t> currentNumber_;
  Listener listener_;
  std::function<void()> onRelisted_;
};

}  // namespace app
