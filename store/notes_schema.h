// The notes table, the one place that spells it: table `data` with the
// auto-numbered key 编号 and the three fields a user writes, 分类, 标题 and
// 备注. The program, notabix-db, the tests and the benchmarks name its
// columns through these constants.
#pragma once

#include <cstddef>

#include "engine/schema.h"

namespace store::schema {

inline constexpr char kTable[] = "data";
inline constexpr char kNumber[] = "编号";    // auto-number, the primary key
inline constexpr char kCategory[] = "分类";  // TEXT(50)
inline constexpr char kTitle[] = "标题";     // TEXT(255)
inline constexpr char kRemark[] = "备注";    // MEMO
inline constexpr char kPrimaryKey[] = "PrimaryKey";

inline constexpr size_t kCategoryCharacters = 50;
inline constexpr size_t kTitleCharacters = 255;
// The longest remark an import takes, in UTF-16 code units (2 MiB stored).
// The memo column itself holds up to 1 GiB; a note is a short record, and
// the limit keeps what reading an import costs bounded, whatever the input.
inline constexpr size_t kRemarkCharacters = size_t{1} << 20;

// The table as a new notes database holds it: the four columns in the order
// above, text stored compressed where possible (as Access stores it), and the
// unique primary key on 编号.
jet::TableSchema notesTable();

}  // namespace store::schema
