#include "host/platform/file_identity.h"

#include <sys/stat.h>

namespace zenko {

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  FileIdentity identity;
  identity.folder = S_ISDIR(st.st_mode);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  return identity;
}

}  // namespace zenko
