#include "host/platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/platform/names.h"

namespace zenko {
namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& dir, const std::string& what) { return "folder " + dir.string() + ": " + what; }

// Checks an existing entry without following a final symlink.
std::string checkPrivate(const fs::path& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return describe(dir, std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return describe(dir, "is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return describe(dir, "is not a folder");
  if (st.st_uid != geteuid()) return describe(dir, "belongs to another user");
  if ((st.st_mode & 077) != 0) return describe(dir, "is open to other users");
  return {};
}

bool isAbsoluteEnv(const char* value) { return value != nullptr && value[0] == '/'; }

}  // namespace

FolderResult ensurePrivateFolder(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return {dir, describe(dir, std::strerror(errno))};
  }
  return {dir, checkPrivate(dir)};
}

FolderResult runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (isAbsoluteEnv(xdg) && checkPrivate(xdg).empty()) {
    return ensurePrivateFolder(fs::path(xdg) / names::kRuntimeFolder);
  }
  return ensurePrivateFolder(std::string(names::kTmpRuntimePrefix) + std::to_string(geteuid()));
}

FolderResult appDataFolder() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (isAbsoluteEnv(xdg)) {
    base = xdg;
  } else if (isAbsoluteEnv(home)) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return {{}, "no application-data folder: neither XDG_DATA_HOME nor HOME is an absolute path"};
  }
  // The user's data folder may be shared with other programs; only our own
  // folder inside it is made private.
  const fs::path dir = base / names::kAppDataFolder;
  std::error_code ec;
  fs::create_directories(base, ec);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {dir, describe(dir, std::strerror(errno))};
  if (!fs::is_directory(dir, ec)) return {dir, describe(dir, "is not a folder")};
  return {dir, {}};
}

fs::path programPath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace zenko
