// libFuzzer: LIKE patterns and texts, checked against a reference matcher.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::likeMatch(data, size);
  return 0;
}
