// The bodies of the fuzz targets, shared by the libFuzzer entry points and by
// the test that replays every input once found to crash.
//
// Each body must return normally for any input: the engine's documented
// errors (FormatError, UnsupportedFormatError, WrongPasswordError, IoError,
// CompactError, LikePatternError) are expected answers to bad input; anything else (a
// crash, a sanitizer report, another exception, a disagreement with the
// reference matcher) is a bug.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Opens the bytes as a database (with the password stored in them), reads
// every value of every user table, then runs the structure check.
void openAndDump(const uint8_t* data, size_t size);

// Compacts the bytes as a database (with the password stored in them): a
// refusal must leave every byte as it was, a compaction must leave a file
// that passes the structure check and reads, table for table, as before,
// and a repair a file that passes the check and reads, with the original
// kept beside it byte for byte.
void compactAndCheck(const uint8_t* data, size_t size);

// Splits the bytes into a pattern and a text (UTF-16), matches them, and
// compares the answer with a plain dynamic-programming matcher whenever the
// pattern has no character class.
void likeMatch(const uint8_t* data, size_t size);

}  // namespace fuzz
