#pragma once
// A shared library mapped into the process, unmapped when its holder goes.
// Libraries are loaded by absolute path only: no search path, no working
// folder, so what gets loaded never depends on where the process stands.
#include <filesystem>
#include <string>
#include <utility>

namespace zenko {

// Whether a library's symbols serve the libraries loaded after it.
enum class SymbolScope { Local, Global };

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // Loads the library at `path`; a relative path, or one where something
  // other than a regular file sits, loads nothing.
  explicit DynamicLibrary(const std::filesystem::path& path, SymbolScope scope = SymbolScope::Local);
  // Loads the file open as `fd`, so that the file a caller has just checked
  // is the one mapped, even if its name now points elsewhere.
  static DynamicLibrary fromDescriptor(int fd);
  ~DynamicLibrary() { unload(); }
  DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  // The exported symbol, or null (also without a library).
  void* symbol(const char* name) const;
  template <class Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }
  void unload();
  // Forgets the library without unmapping it: it stays until the process
  // ends, for code of it that may still run (threads it started).
  void keepLoaded() { handle_ = nullptr; }

 private:
  void* handle_ = nullptr;
};

// `name` in the running program's folder; empty when that is unknown.
std::filesystem::path besideProgram(const std::string& name);

}  // namespace zenko
