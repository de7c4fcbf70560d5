#include "host/platform/memory_file.h"

#include <sys/mman.h>

#include "host/platform/fd_io.h"

namespace zenko {

std::optional<MemoryFile> MemoryFile::create(std::string_view bytes) {
  UniqueFd fd(::memfd_create("zenko-memory-file", MFD_CLOEXEC));
  if (!fd || !writeFully(fd.get(), bytes.data(), bytes.size())) return std::nullopt;
  return MemoryFile(std::move(fd));
}

std::string MemoryFile::path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

}  // namespace zenko
