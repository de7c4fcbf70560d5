#include "engine/bridges/plugin_library.h"

#include "engine/bridges/plugin_abi.h"

namespace zenko {

DynamicLibrary checkedPlugin(DynamicLibrary library) {
  const auto version = library.function<PluginAbiVersionFunction>(kPluginAbiVersionSymbol);
  if (version == nullptr || version() != kPluginAbiVersion) return DynamicLibrary();
  return library;
}

}  // namespace zenko
