#pragma once
// The shared objects mapped into this process.
#include <string>
#include <vector>

namespace zenko {

// Full paths of the program and every loaded library, in load order; entries
// without a file (the kernel's vDSO) are left out.
std::vector<std::string> loadedModules();

// True for a path inside the system's library folders, the modules that
// belong to the operating system rather than to this program.
bool isSystemModule(const std::string& path);

}  // namespace zenko
