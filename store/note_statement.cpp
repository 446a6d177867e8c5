/*
 * Builds the fixed statement texts for the notes table from the schema's column names, and maps
 * each statement kind onto a NoteStore call. The factories set the kind, the text and the bound
 * values that kind needs. listPlaces sends listing kinds to the store's listing methods, and
 * execute sends writing kinds to add, modify and removeAll. The text is only carried along and
 * quoted in errors; it is never run.
 */
#include "store/note_statement.h"

#include "engine/value.h"
#include "store/notes_schema.h"

namespace store {
namespace {

// The texts are built from the schema's names, so that the table and its
// columns are spelled in one place.
std::u16string name(const char* utf8) { return jet::toUtf16(utf8); }

// The order kNumber, kCategory, kTitle, kRemark matches listedFieldNames().
std::u16string listedColumns() {
  return name(schema::kNumber) + u"," + name(schema::kCategory) + u"," + name(schema::kTitle) + u"," +
         name(schema::kRemark);
}

NoteStatement make(NoteStatement::Kind kind, std::u16string text) {
  NoteStatement statement;
  statement.kind = kind;
  statement.text = std::move(text);
  return statement;
}

std::u16string searchColumnName(SearchColumn column) {
  return name(column == SearchColumn::Title ? schema::kTitle : schema::kRemark);
}

std::u16string quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

}  // namespace

// Every Kind is covered by the switch; the final return is reached only for a value outside the
// enum.
bool NoteStatement::ListsRows() const {
  switch (kind) {
    case Kind::FullList:
    case Kind::CategoryFallback:
    case Kind::Search:
    case Kind::Category:
    case Kind::SelectAll: return true;
    case Kind::Insert:
    case Kind::Update:
    case Kind::DeleteAll: return false;
  }
  return false;
}

NoteStatement NoteStatement::FullList() {
  return make(Kind::FullList, u"Select " + listedColumns() + u" from " + name(schema::kTable));
}

NoteStatement NoteStatement::CategoryFallback() {
  // Two spaces on either side of the column list: the statement as the
  // category view's fall-back has always read.
  return make(Kind::CategoryFallback, u"Select  " + listedColumns() + u"  from " + name(schema::kTable));
}

// The keyword is kept as typed. The store wraps it in % when it matches, so :pattern stands for
// that wrapped value.
NoteStatement NoteStatement::Search(SearchColumn column, std::u16string keyword) {
  NoteStatement s = make(Kind::Search, u"Select " + listedColumns() + u" from " + name(schema::kTable) + u" where " +
                                           searchColumnName(column) + u" like :pattern");
  s.search_column = column;
  s.pattern_text = std::move(keyword);
  return s;
}

// The category goes through the same containment match as a search. The store wraps it in %, so
// the filter finds every category containing the text, not only an equal one.
NoteStatement NoteStatement::Category(std::u16string category) {
  NoteStatement s = make(Kind::Category, u"Select " + listedColumns() + u" from " + name(schema::kTable) +
                                             u" where " + name(schema::kCategory) + u" like :pattern");
  s.pattern_text = std::move(category);
  return s;
}

// Each placeholder is the column's own name after a colon, so every bound value is named like the
// column it fills.
NoteStatement NoteStatement::Insert(NoteFields fields) {
  const std::u16string category = name(schema::kCategory), title = name(schema::kTitle),
                       remark = name(schema::kRemark);
  NoteStatement s = make(Kind::Insert, u"insert into " + name(schema::kTable) + u" (" + category + u"," + title +
                                           u"," + remark + u") values (:" + category + u",:" + title + u",:" +
                                           remark + u")");
  s.fields = std::move(fields);
  return s;
}

// The number travels beside the fields. execute hands both to modify, which passes all three
// fields as changes.
NoteStatement NoteStatement::Update(int64_t number, NoteFields fields) {
  const std::u16string category = name(schema::kCategory), title = name(schema::kTitle),
                       remark = name(schema::kRemark), key = name(schema::kNumber);
  NoteStatement s = make(Kind::Update, u"update " + name(schema::kTable) + u" set " + category + u"=:" + category +
                                           u"," + title + u"=:" + title + u"," + remark + u"=:" + remark +
                                           u" where " + key + u"=:" + key);
  s.number = number;
  s.fields = std::move(fields);
  return s;
}

// The parenthesised table name appears only in the shown text; execute calls removeAll and never
// reads it.
NoteStatement NoteStatement::DeleteAll() { return make(Kind::DeleteAll, u"delete from (" + name(schema::kTable) + u")"); }

NoteStatement NoteStatement::SelectAll() {
  return make(Kind::SelectAll, u"select * from (" + name(schema::kTable) + u")");
}

// Built once on first use and shared by every caller, so the returned reference stays valid.
const std::array<std::u16string, 4>& listedFieldNames() {
  static const std::array<std::u16string, 4> names{name(schema::kNumber), name(schema::kCategory),
                                                   name(schema::kTitle), name(schema::kRemark)};
  return names;
}

// FullList, CategoryFallback and SelectAll all list every row. They therefore share listingAll(),
// and with it the store's kept listing.
NoteListing listPlaces(const NoteStore& notes, const NoteStatement& s) {
  switch (s.kind) {
    case NoteStatement::Kind::FullList:
    case NoteStatement::Kind::CategoryFallback:
    case NoteStatement::Kind::SelectAll: return notes.listingAll();
    case NoteStatement::Kind::Search: return notes.listingSearch(s.search_column, s.pattern_text);
    case NoteStatement::Kind::Category: return notes.listingByCategory(s.pattern_text);
    // Any writing kind ends here, with the statement's text quoted in the message.
    default: throw NoteStoreError("the statement lists no rows: " + jet::toUtf8(quoted(s.text)));
  }
}

// modify's result, whether a row was found, is dropped here, so an update of an absent number
// passes without error.
void execute(NoteStore& notes, const NoteStatement& s) {
  switch (s.kind) {
    case NoteStatement::Kind::Insert: notes.add(s.fields); break;
    case NoteStatement::Kind::Update: notes.modify(s.number, s.fields); break;
    case NoteStatement::Kind::DeleteAll: notes.removeAll(); break;
    default: throw NoteStoreError("the statement writes nothing: " + jet::toUtf8(quoted(s.text)));
  }
}

}  // namespace store
