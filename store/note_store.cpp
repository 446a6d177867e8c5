#include "store/note_store.h"

#include <variant>

#include "engine/like.h"

namespace store {
namespace {

constexpr const char* kTable = "data";
constexpr const char* kNumber = "编号";
constexpr const char* kCategory = "分类";
constexpr const char* kTitle = "标题";
constexpr const char* kRemark = "备注";

size_t requireColumn(const jet::TableDef& table, const char* name) {
  auto position = table.columnPosition(name);
  if (!position)
    throw NoteStoreError(std::string("table \"") + kTable + "\" has no column \"" + name + "\"");
  return *position;
}

}  // namespace

NoteStore NoteStore::open(const std::string& path, const std::string& password) {
  return NoteStore(jet::Database::open(path, password));
}

NoteStore::NoteStore(jet::Database database) : database_(std::move(database)) {
  if (!database_.hasTable(kTable))
    throw NoteStoreError(std::string("the database has no table \"") + kTable + "\"");
  table_ = &database_.table(kTable);
  number_ = requireColumn(*table_, kNumber);
  category_ = requireColumn(*table_, kCategory);
  title_ = requireColumn(*table_, kTitle);
  remark_ = requireColumn(*table_, kRemark);
}

std::vector<NoteRow> NoteStore::list(std::optional<size_t> matchColumn,
                                     std::u16string_view text) const {
  std::optional<jet::LikePattern> pattern;
  if (matchColumn) {
    std::u16string wrapped = u"%";
    wrapped.append(text);
    wrapped += u'%';
    pattern.emplace(wrapped);
  }
  std::vector<NoteRow> rows;
  // The full list takes every row: one allocation instead of ~17 regrowths,
  // each of which moved every row read so far.
  if (!matchColumn) rows.reserve(table_->rowCount);
  std::u16string probe;
  database_.scan(*table_, [&](const jet::RowView& row) {
    // Only the matched column is decoded for rows that do not match.
    if (pattern) {
      if (!row.textInto(*matchColumn, probe) || !pattern->matches(probe)) return true;
    }
    NoteRow note;
    jet::Value number = row.value(number_);
    if (const auto* whole = std::get_if<int64_t>(&number)) {
      note.number = *whole;
    } else {
      throw NoteStoreError("a row of table \"data\" (page " + std::to_string(row.location().page) +
                           ", slot " + std::to_string(row.location().slot) +
                           ") has no whole-number 编号");
    }
    row.textInto(category_, note.category);  // NULL leaves the text empty
    row.textInto(title_, note.title);
    row.textInto(remark_, note.remark);
    rows.push_back(std::move(note));
    return true;
  });
  return rows;
}

std::vector<NoteRow> NoteStore::listAll() const { return list(std::nullopt, {}); }

std::vector<NoteRow> NoteStore::search(SearchColumn column, std::u16string_view keyword) const {
  return list(column == SearchColumn::Title ? title_ : remark_, keyword);
}

std::vector<NoteRow> NoteStore::filterByCategory(std::u16string_view category) const {
  return list(category_, category);
}

}  // namespace store
