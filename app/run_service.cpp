#include <cstdio>

#include "app/service_modes.h"
#include "app/settings.h"

namespace zenko {

int runService(int argc, char** argv, const EntryOptions& options) {
  for (int i = 0; i < argc; ++i) std::printf("%d. \"%s\"\r\n", i, argv[i]);
  if (options.modelId == 1) return runImgHashMode(options, loadSettings(true));
  if (options.modelId > 1) return runQuorixMode(options, loadSettings(false));
  return runOcrMode(argc, argv, options, loadSettings(true));
}

}  // namespace zenko
