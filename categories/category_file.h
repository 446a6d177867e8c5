// The category file "class.dat" on disk, read and written whole.
//
// Reading opens the file so that other programs may read it meanwhile but not
// write it. Writing never truncates the file in place: the new content is
// written completely into "class.dat.new" beside it, flushed to the disk and
// then put in the file's place in one step, so a crash or a full disk at any
// moment leaves either the old list or the new one. A file that another
// program holds open, or that is read-only, is not replaced. A failed write
// leaves the old file as it was and removes the new one.
//
// Errors (CategoryFileError, a win32::Error: its message is shown as it is):
//   Cannot open file "<full path>". <system text>     the file cannot be read
//   Cannot create file "<full path>". <system text>   the file cannot be written
//   Stream read error / Stream write error             the disk did not take or
//                                                      give all the bytes
#pragma once

#include <string>
#include <vector>

#include "categories/category_file_format.h"
#include "win32/error.h"

namespace categories {

class CategoryFileError : public win32::Error {
 public:
  using win32::Error::Error;
};

// The system's ANSI code page (MultiByteToWideChar / WideCharToMultiByte
// with CP_ACP).
AnsiCodec SystemAnsiCodec();

class CategoryFile {
 public:
  // `directory` ends with a backslash; the file is that directory followed by
  // "class.dat".
  explicit CategoryFile(const std::wstring& directory);

  const std::wstring& Path() const { return path_; }
  bool Exists() const;
  std::vector<std::wstring> Read() const;
  void Write(const std::vector<std::wstring>& entries) const;

 private:
  std::wstring path_;
};

}  // namespace categories
