#pragma once
// The exit diagnostic: which modules the process had loaded.
//
// The list goes to standard output, system libraries left out. When the
// working folder holds a "modules.log" file, the command line and the whole
// list are appended to it; when it also holds a "runenv64" folder, every
// module (system libraries included) is copied into it, so the run's
// environment can be rebuilt elsewhere.
#include <string>

namespace zenko {

void writeModulesLog();

// Copies the module file into "runenv64" under its lower-cased file name,
// replacing an earlier copy; true when written.
bool copyModulesTo(const std::string& modulePath);

}  // namespace zenko
