// Jet 4 text storage: UTF-16LE, optionally with "Unicode compression". A
// compressed value starts with FF FE; it then alternates between runs of
// one-byte characters (U+0001..U+00FF) and runs of UTF-16LE characters, a 00
// byte (at a character boundary) switching between them, starting with
// one-byte characters.
#pragma once

#include <string>

#include "engine/bytes.h"
#include "engine/value.h"

namespace jet {

class LikePattern;

// Decodes stored text bytes into `out` (replaced). A trailing odd byte of an
// uncompressed run is dropped.
void decodeText(ByteSpan stored, std::u16string& out);

// Whether stored text bytes start with the mark of the compressed form.
bool isCompressedText(ByteSpan stored);

// Whether stored text bytes, decoded as decodeText() does, are LIKE
// `pattern`. Compressed text of one-byte characters only (what this engine
// writes for such text) is matched in place, without being decoded.
bool storedTextMatches(ByteSpan stored, const LikePattern& pattern);

// The stored form of `text`: compressed when every character lies in
// U+0001..U+00FF and `compress` is set, plain UTF-16LE otherwise.
Bytes encodeText(std::u16string_view text, bool compress);

}  // namespace jet
