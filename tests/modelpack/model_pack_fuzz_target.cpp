// libFuzzer entry for the model-pack reader (built with clang only).
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/modelpack/model_pack_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch pack per fuzzing process, removed when it exits.
  static const struct Scratch {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("modelpack-fuzz-" + std::to_string(getpid()));
    ~Scratch() { std::filesystem::remove(path); }
  } scratch;
  zenko::test::exerciseModelPack(scratch.path, data, size);
  return 0;
}
