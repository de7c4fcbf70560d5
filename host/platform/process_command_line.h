#pragma once
// The process's command line as one text, the way Windows keeps it.
#include <string>

namespace zenko {

// The arguments of /proc/self/cmdline joined by blanks; an argument holding
// a blank or a tab (or an empty one) is put in double quotes. Empty when the
// command line cannot be read.
std::string processCommandLine();

}  // namespace zenko
