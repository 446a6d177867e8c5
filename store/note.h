// One note as the program and notabix-db see it, apart from where it is
// stored (store/notes_schema.h) and how it travels as CSV (store/notes_csv.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace store {

// A stored note: the number the database gave it and its three texts (NULL
// reads as empty text).
struct NoteRow {
  int64_t number = 0;      // 编号
  std::u16string category;  // 分类
  std::u16string title;     // 标题
  std::u16string remark;    // 备注
  bool operator==(const NoteRow&) const = default;
};

// The three fields a user writes; 编号 is always given by the database.
struct NoteFields {
  std::u16string category;  // 分类
  std::u16string title;     // 标题
  std::u16string remark;    // 备注, may be empty, may span lines
  bool operator==(const NoteFields&) const = default;
};

// Some fields of a stored note, to be changed; those left empty keep their
// value (notabix-db update).
struct NoteChanges {
  std::optional<std::u16string> category, title, remark;
};

}  // namespace store
