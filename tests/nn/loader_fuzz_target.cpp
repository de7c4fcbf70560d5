// libFuzzer entry for the model loader (built with clang only).
#include "tests/nn/loader_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zenko::test::load_network_from_bytes(data, size);
  return 0;
}
