#include "host/platform/dynamic_library.h"

#include <dlfcn.h>

#include <string>

#include "host/platform/folders.h"
#include "host/platform/regular_file.h"

namespace zenko {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path, SymbolScope scope) {
  const int visibility = scope == SymbolScope::Global ? RTLD_GLOBAL : RTLD_LOCAL;
  // The loader would wait on a FIFO for good.
  if (path.is_absolute() && !holdsNonRegularFile(path)) handle_ = dlopen(path.c_str(), RTLD_NOW | visibility);
}

DynamicLibrary DynamicLibrary::fromDescriptor(int fd) {
  return DynamicLibrary(std::filesystem::path("/proc/self/fd") / std::to_string(fd));
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* DynamicLibrary::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

void DynamicLibrary::unload() {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

std::filesystem::path besideProgram(const std::string& name) {
  const std::filesystem::path program = programPath();
  return program.empty() ? program : program.parent_path() / name;
}

}  // namespace zenko
