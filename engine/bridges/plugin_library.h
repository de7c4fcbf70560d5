#pragma once
// Plug-in libraries (plugin_abi.h): a library counts only when it answers
// this build's ABI version.
#include <filesystem>

#include "host/platform/dynamic_library.h"

namespace zenko {

// `library` when it is loaded and answers kPluginAbiVersion; otherwise an
// empty holder, the library unloaded again.
DynamicLibrary checkedPlugin(DynamicLibrary library);

inline DynamicLibrary openPlugin(const std::filesystem::path& path) { return checkedPlugin(DynamicLibrary(path)); }

}  // namespace zenko
