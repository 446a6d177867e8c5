// Every error the engine throws for a reason of its own, under one base, so a
// caller can catch jet::Error for "the database said no" and still tell the
// kinds apart. Each message names the file, page, table or value concerned.
//
// Not listed: std::logic_error and its kin for a caller's mistake (a write
// without a transaction, a second transaction at once), std::invalid_argument
// for a table layout createDatabase() cannot make, and std::out_of_range for a
// table name the database does not have.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace jet {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file could not be read, written, locked or found. kind() says why in a
// form a program can act on; the message says it for a person. For a file in
// use (Locked), holder() says what the other program was doing with it, as
// far as the lock it holds tells, and waited() how long this one waited
// before giving up (zero: it did not wait).
class IoError : public Error {
 public:
  enum class Kind { Other, NotFound, AccessDenied, Locked, NoSpace, ReadOnly };
  enum class Holder { Unknown, Reader, Writer };
  IoError(Kind kind, const std::string& message, Holder holder = Holder::Unknown,
          std::chrono::milliseconds waited = {})
      : Error(message), kind_(kind), holder_(holder), waited_(waited) {}
  Kind kind() const { return kind_; }
  Holder holder() const { return holder_; }
  std::chrono::milliseconds waited() const { return waited_; }

 private:
  Kind kind_;
  Holder holder_;
  std::chrono::milliseconds waited_;
};

// A database file that breaks the format's rules (damaged or hostile input).
class FormatError : public Error {
 public:
  using Error::Error;
};

// The file is a Jet file of another version (Jet 3, ACE), or no Jet file.
class UnsupportedFormatError : public Error {
 public:
  using Error::Error;
};

// The password given does not match the one stored in the file, or none was
// given for a file that has one.
class WrongPasswordError : public Error {
 public:
  using Error::Error;
};

// The table has an index whose keys this engine cannot encode; it may only be
// read. The message names the table and the index.
class ReadOnlyTableError : public Error {
 public:
  using Error::Error;
};

// A value does not suit its column (wrong kind, text too long, no such
// column).
class ValueError : public Error {
 public:
  using Error::Error;
};

// A unique index already holds the key being written.
class DuplicateKeyError : public Error {
 public:
  using Error::Error;
};

// A LIKE pattern that cannot be read (an unclosed '[').
class LikePatternError : public Error {
 public:
  using Error::Error;
};

// Compaction refused: the file is damaged, or holds something this engine
// cannot carry over faithfully. The file was left unchanged.
class CompactError : public Error {
 public:
  using Error::Error;
};

}  // namespace jet
