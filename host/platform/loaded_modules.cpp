#include "host/platform/loaded_modules.h"

#include <link.h>

#include <array>
#include <string_view>

#include "host/platform/folders.h"

namespace zenko {
namespace {

int collect(dl_phdr_info* info, size_t, void* user) {
  auto* out = static_cast<std::vector<std::string>*>(user);
  const char* name = info->dlpi_name;
  if (out->empty() && (name == nullptr || name[0] == '\0')) {
    out->push_back(programPath().string());  // the program itself comes first, unnamed
  } else if (name != nullptr && name[0] == '/') {
    out->push_back(name);
  }
  return 0;
}

}  // namespace

std::vector<std::string> loadedModules() {
  std::vector<std::string> modules;
  dl_iterate_phdr(collect, &modules);
  return modules;
}

bool isSystemModule(const std::string& path) {
  constexpr std::array<std::string_view, 4> kSystemFolders = {"/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/"};
  for (std::string_view folder : kSystemFolders) {
    if (path.starts_with(folder)) return true;
  }
  return false;
}

}  // namespace zenko
