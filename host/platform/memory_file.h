#pragma once
// A file that lives only in memory and goes with its owner, reachable by a
// path: for libraries that read their input only from a named file.
#include <optional>
#include <string>
#include <string_view>

#include "host/platform/unique_fd.h"

namespace zenko {

class MemoryFile {
 public:
  // A file holding `bytes`; nothing when it cannot be made or written.
  static std::optional<MemoryFile> create(std::string_view bytes);

  // A path that opens the file, valid in this process while the object lives.
  std::string path() const;

 private:
  explicit MemoryFile(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace zenko
