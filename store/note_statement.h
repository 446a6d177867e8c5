// The statements the window runs against the notes table, each a fixed text
// with bound values: the listings (full list, search, category filter), the
// edits and the clear-all. The text is what the statement reads as in SQL and
// what the window shows and its tests compare; it is never parsed. Typed text
// only ever travels as a bound value, so quotes, '%' and the like in it are
// data, not statement.
//
// Every listing gives the four fields 编号, 分类, 标题, 备注 in this order
// (listedFieldNames()), rows in physical order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/note.h"
#include "store/note_store.h"

namespace store {

struct NoteStatement {
  enum class Kind { FullList, CategoryFallback, Search, Category, Insert, Update, DeleteAll, SelectAll };
  Kind kind = Kind::FullList;
  std::u16string text;
  SearchColumn search_column = SearchColumn::Title;  // Search
  std::u16string pattern_text;  // Search: the keyword; Category: the category text
  NoteFields fields;            // Insert, Update
  int64_t number = 0;           // Update: 编号 of the row to write

  bool ListsRows() const;

  static NoteStatement FullList();
  static NoteStatement CategoryFallback();
  static NoteStatement Search(SearchColumn column, std::u16string keyword);
  static NoteStatement Category(std::u16string category);
  static NoteStatement Insert(NoteFields fields);
  static NoteStatement Update(int64_t number, NoteFields fields);
  static NoteStatement DeleteAll();
  static NoteStatement SelectAll();
};

// The fields of every listing, in order.
const std::array<std::u16string, 4>& listedFieldNames();

// The listing a listing statement gives (NoteStore::listingAll() and the
// others); NoteStoreError for a statement that lists nothing.
NoteListing listPlaces(const NoteStore& notes, const NoteStatement& statement);
// Runs a writing statement; NoteStoreError for one that writes nothing. An
// update that finds no row changes nothing and is no error.
void execute(NoteStore& notes, const NoteStatement& statement);

}  // namespace store
