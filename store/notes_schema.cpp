/*
 * Builds the notes table's schema from the constants in notes_schema.h, so the names, column order
 * and text sizes come from one place.
 */
#include "store/notes_schema.h"

namespace store::schema {

jet::TableSchema notesTable() {
  jet::TableSchema t;
  t.name = kTable;
  // The text sizes are twice the character counts, so category 50 gives 100 and title 255 gives
  // 510, both within uint16_t; the memo column is given size 0.
  t.columns = {{kNumber, jet::ColumnType::Long, 4, true, false},
               {kCategory, jet::ColumnType::Text, uint16_t(2 * kCategoryCharacters), false, true},
               {kTitle, jet::ColumnType::Text, uint16_t(2 * kTitleCharacters), false, true},
               {kRemark, jet::ColumnType::Memo, 0, false, true}};
  t.indexes = {{kPrimaryKey, {kNumber}, true, true}};
  return t;
}

}  // namespace store::schema
