#include "host/util/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "host/platform/fd_io.h"
#include "host/platform/folders.h"
#include "host/platform/regular_file.h"
#include "host/platform/unique_fd.h"
#include "host/util/unique_id.h"

namespace zenko {
namespace fs = std::filesystem;

namespace {

std::string withTrailingSlash(std::string folder) {
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

std::optional<std::string> readWholeFile(const fs::path& path, std::uint64_t* fileSize, std::uint64_t maxBytes) {
  std::uint64_t size = 0;
  UniqueFd f = openRegularFile(path, &size);
  if (!f) return std::nullopt;
  if (fileSize != nullptr) *fileSize = size;
  if (size > maxBytes) return std::nullopt;
  std::string out(size, '\0');
  if (!preadFully(f.get(), out.data(), size, 0)) return std::nullopt;
  // Files of the kernel's pseudo file systems report a size of 0: read on to
  // the real end.
  char chunk[4096];
  for (off_t offset = static_cast<off_t>(size);;) {
    const ssize_t got = pread(f.get(), chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return out;
    if (static_cast<std::uint64_t>(got) > maxBytes - out.size()) return std::nullopt;
    out.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
}

std::optional<std::string> readFileTail(const fs::path& path, std::uint64_t n, std::uint64_t* fileSize) {
  std::uint64_t size = 0;
  UniqueFd f = openRegularFile(path, &size);
  if (!f) return std::nullopt;
  if (fileSize != nullptr) *fileSize = size;
  if (n > size) return std::nullopt;
  std::string out(n, '\0');
  if (!preadFully(f.get(), out.data(), n, static_cast<off_t>(size - n))) return std::nullopt;
  return out;
}

int writeWholeFile(const fs::path& path, const void* data, std::size_t length) {
  if (path.empty() || (data == nullptr && length > 0)) return -1;
  // A fresh name beside the target, created exclusively so that the umask
  // applies as for any new file and no other file is ever clobbered.
  std::string temp;
  UniqueFd f;
  for (int attempt = 0; attempt < 8 && !f; ++attempt) {
    temp = path.string() + ".tmp-" + newUuidString();
    f.reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!f && errno != EEXIST) return -1;
  }
  if (!f) return -1;
  bool ok = writeFully(f.get(), static_cast<const char*>(data), length) && fsync(f.get()) == 0;
  // close() can report a delayed write error: it counts.
  ok = close(f.release()) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return 0;
  unlink(temp.c_str());
  return -1;
}

bool copyFileTo(const fs::path& source, const fs::path& destination) {
  if (source.empty() || destination.empty()) return false;
  if (destination.has_parent_path() && !makeDirs(destination.parent_path())) return false;
  const std::optional<std::string> content = readWholeFile(source);
  return content && writeWholeFile(destination, content->data(), content->size()) == 0;
}

bool makeDirs(const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

bool listFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& out) {
  if (folder.empty()) return false;
  const std::string prefix = withTrailingSlash(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(prefix.c_str()), closedir);
  if (!dir) return false;
  bool matched = false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    matched = true;
    std::error_code ec;
    if (!fs::is_directory(prefix + name, ec)) out.push_back(prefix + name);
  }
  return matched;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isJsonPath(const std::string& path) { return path.size() > 4 && path.ends_with(".json"); }

std::string fullPath(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string moduleFolder() {
  const fs::path program = programPath();
  if (!program.has_parent_path()) return {};
  return withTrailingSlash(program.parent_path().string());
}

std::string moduleFolderOrDot() {
  std::string folder = moduleFolder();
  return folder.empty() ? "./" : folder;
}

}  // namespace zenko
