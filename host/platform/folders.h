#pragma once
// Folders of the OS layer: the private runtime folder, the application-data
// folder and the program's own folder.
#include <filesystem>
#include <string>

namespace zenko {

// A folder, or why it could not be had.
struct FolderResult {
  std::filesystem::path path;
  std::string error;  // empty on success
  explicit operator bool() const { return error.empty(); }
};

// Creates `dir` with mode 0700 when missing (its parents with the default
// mode); an existing entry must be a real folder (no symlink) owned by the
// effective uid with no group or other permissions.
FolderResult ensurePrivateFolder(const std::filesystem::path& dir);

// The runtime folder R (see names.h), created and checked.
FolderResult runtimeFolder();

// The application-data folder (see names.h), created with mode 0700 when
// missing; an existing one need only be a folder.
FolderResult appDataFolder();

// The full path of the running program, empty when it cannot be read.
std::filesystem::path programPath();

}  // namespace zenko
