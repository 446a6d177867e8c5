// libFuzzer: a database file from bytes, compacted and read back.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::compactAndCheck(data, size);
  return 0;
}
