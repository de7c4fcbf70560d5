#pragma once
// What tells one state of a file from another without reading it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace zenko {

struct FileIdentity {
  bool folder = false;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // last modification, nanoseconds since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder at `path` (symlinks followed); nothing
// when it does not exist or cannot be queried.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace zenko
