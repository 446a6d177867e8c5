// libFuzzer: a database file from bytes, opened, read whole and checked.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::openAndDump(data, size);
  return 0;
}
