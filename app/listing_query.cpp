#include "app/listing_query.h"

#include <algorithm>

#include "winui/error.h"

namespace app {

namespace {

constexpr const char16_t* kFieldNames[ListingQuery::kFieldCount] = {u"编号", u"分类", u"标题", u"备注"};

Statement Make(Statement::Kind kind, std::wstring text) {
  Statement statement;
  statement.kind = kind;
  statement.text = std::move(text);
  return statement;
}

const wchar_t* ColumnName(store::SearchColumn column) {
  return column == store::SearchColumn::Title ? L"标题" : L"备注";
}

}  // namespace

// ---------------------------------------------------------------- statements

bool Statement::ListsRows() const {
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

Statement Statement::FullList() { return Make(Kind::FullList, L"Select 编号,分类,标题,备注 from data"); }

Statement Statement::CategoryFallback() {
  return Make(Kind::CategoryFallback, L"Select  编号,分类,标题,备注  from data");
}

Statement Statement::Search(store::SearchColumn column, std::u16string keyword) {
  Statement s = Make(Kind::Search, std::wstring(L"Select 编号,分类,标题,备注 from data where ") +
                                       ColumnName(column) + L" like :pattern");
  s.search_column = column;
  s.pattern_text = std::move(keyword);
  return s;
}

Statement Statement::Category(std::u16string category) {
  Statement s = Make(Kind::Category, L"Select 编号,分类,标题,备注 from data where 分类 like :pattern");
  s.pattern_text = std::move(category);
  return s;
}

Statement Statement::Insert(store::NoteFields fields) {
  Statement s = Make(Kind::Insert, L"insert into data (分类,标题,备注) values (:分类,:标题,:备注)");
  s.fields = std::move(fields);
  return s;
}

Statement Statement::Update(int64_t number, store::NoteFields fields) {
  Statement s = Make(Kind::Update, L"update data set 分类=:分类,标题=:标题,备注=:备注 where 编号=:编号");
  s.number = number;
  s.fields = std::move(fields);
  return s;
}

Statement Statement::DeleteAll() { return Make(Kind::DeleteAll, L"delete from (data)"); }

Statement Statement::SelectAll() { return Make(Kind::SelectAll, L"select * from (data)"); }

// ---------------------------------------------------------------- the query

ListingQuery::ListingQuery(store::NoteConnection& connection) : connection_(connection) {}

void ListingQuery::Notify(Change change) const {
  if (listener_) listener_(change);
}

void ListingQuery::SetStatement(Statement statement) {
  Close();
  statement_ = std::move(statement);
}

void ListingQuery::Close() {
  const bool was_active = active_;
  active_ = false;
  eof_ = true;
  places_.clear();
  places_.shrink_to_fit();
  current_ = -1;
  decoded_.reset();
  if (was_active) Notify(Change::Closed);
}

std::vector<store::NotePlace> ListingQuery::List(store::NoteStore& notes) const {
  const Statement& s = *statement_;
  switch (s.kind) {
    case Statement::Kind::FullList:
    case Statement::Kind::CategoryFallback:
    case Statement::Kind::SelectAll: return notes.placesAll();
    case Statement::Kind::Search: return notes.placesSearch(s.search_column, s.pattern_text);
    case Statement::Kind::Category: return notes.placesByCategory(s.pattern_text);
    default: throw winui::Error(L"The statement lists no rows: " + s.text);
  }
}

void ListingQuery::Open() {
  if (!statement_) throw winui::Error(L"The query has no statement");
  if (!statement_->ListsRows()) throw winui::Error(L"The statement lists no rows: " + statement_->text);
  Close();
  places_ = List(connection_.store());
  active_ = true;
  current_ = places_.empty() ? -1 : 0;
  eof_ = places_.empty();
  Notify(Change::Opened);
}

void ListingQuery::Execute() {
  if (!statement_) throw winui::Error(L"The query has no statement");
  const Statement& s = *statement_;
  Close();
  store::NoteStore& notes = connection_.store();
  switch (s.kind) {
    case Statement::Kind::Insert: notes.add(s.fields); break;
    case Statement::Kind::Update: notes.modify(s.number, s.fields); break;  // no row changed is no error
    case Statement::Kind::DeleteAll: notes.removeAll(); break;
    default: throw winui::Error(L"The statement writes nothing: " + s.text);
  }
}

void ListingQuery::MoveBy(int rows) {
  if (!active_ || places_.empty()) return;
  const int last = RecordCount() - 1;
  const long long target = static_cast<long long>(current_) + rows;
  current_ = static_cast<int>(std::clamp<long long>(target, 0, last));
  // Moving forward past the last row is the end of the data.
  eof_ = target > last;
  Notify(Change::Moved);
}

void ListingQuery::MoveTo(int row) {
  if (!active_ || row < 0 || row >= RecordCount() || row == current_) return;
  current_ = row;
  eof_ = false;
  Notify(Change::Moved);
}

void ListingQuery::Delete() {
  if (!active_) throw winui::Error(L"Cannot perform this operation on a closed dataset");
  if (places_.empty()) throw winui::Error(L"Cannot perform this operation on an empty dataset");
  store::NoteStore& notes = connection_.store();
  notes.remove(RowAt(current_).number);
  // Places may move with a write; listing the same statement again gives the
  // rows of the result less the deleted one, in the same order.
  const int kept = current_;
  decoded_.reset();
  places_ = List(notes);
  current_ = places_.empty() ? -1 : std::min(kept, RecordCount() - 1);
  eof_ = places_.empty();
  Notify(Change::RowDeleted);
}

std::u16string ListingQuery::FieldName(int field) {
  if (field < 0 || field >= kFieldCount) throw winui::Error(L"The listing has no field " + std::to_wstring(field));
  return kFieldNames[field];
}

const store::NoteRow& ListingQuery::RowAt(int row) const {
  if (!decoded_ || decoded_->first != row) {
    decoded_.reset();
    decoded_.emplace(row, connection_.store().read(places_.at(static_cast<std::size_t>(row))));
  }
  return decoded_->second;
}

std::u16string ListingQuery::FieldText(int row, int field) const {
  FieldName(field);  // checks the position
  if (!active_ || row < 0 || row >= RecordCount()) return {};
  const store::NoteRow& note = RowAt(row);
  switch (field) {
    case 0: {
      const std::string digits = std::to_string(note.number);
      return std::u16string(digits.begin(), digits.end());
    }
    case 1: return note.category;
    case 2: return note.title;
    default: return note.remark;
  }
}

std::u16string ListingQuery::FieldAsText(int field) const { return FieldText(current_, field); }

}  // namespace app
