#pragma once
// The stand-ins' log: one line appended to the file named by
// kStandInTorchLogVariable; nothing when it is unset.
#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/engine/bridges/standin_torch.h"

namespace zenko::test {

inline void standInTorchLog(const std::string& line) {
  if (const char* file = getenv(kStandInTorchLogVariable)) std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace zenko::test
