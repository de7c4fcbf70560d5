#pragma once
// The process's three service modes. Each makes its engine through a
// factory of its own, builds its service, opens the pipe pair when both
// names are given, waits, and tears down in a fixed order: the pipe pair
// (no request reaches the service or the engine after it), the engine, the
// service, the factory. Each returns 0 after a normal wait, -1 when set-up
// failed.
#include <string>

#include "app/entry_options.h"

namespace zenko {

// Prints the argument list, reads the settings and runs the mode that
// --modelid selects: 1 image features, 2 and above the engine, otherwise
// OCR.
int runService(int argc, char** argv, const EntryOptions& options);

// The OCR mode; also reads the command line's OCR options.
int runOcrMode(int argc, char** argv, const EntryOptions& options, int testSwitch);

int runImgHashMode(const EntryOptions& options, int testSwitch);

int runQuorixMode(const EntryOptions& options, int testSwitch);

}  // namespace zenko
