#pragma once
// What a driver hands its loader, processing and saver threads.
#include <string>
#include <vector>

#include "superres/upscale_runner.h"

namespace zenko {

struct LoaderArgs {
  int scale = 0;
  // Equal lengths: input_files[i] is written to output_files[i].
  std::vector<std::string> input_files;
  std::vector<std::string> output_files;
};

// Shared by the processing threads of one device entry; the runner is not owned.
struct ProcessorArgs {
  const UpscaleRunner* runner = nullptr;
};

struct SaverArgs {
  int verbose = 0;
};

}  // namespace zenko
