#include "app/modules_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "host/platform/fd_io.h"
#include "host/platform/loaded_modules.h"
#include "host/platform/process_command_line.h"
#include "host/util/file_util.h"

namespace zenko {
namespace {

constexpr const char* kLogName = "modules.log";
constexpr const char* kCopyFolder = "runenv64";

// Appends to "modules.log" when it exists. A symlink is not followed: the
// diagnostic must never be turned into a write somewhere else.
void appendToLog(const std::string& text) {
  const int fd = open(kLogName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  writeFully(fd, text.data(), text.size());
  close(fd);
}

bool isRealFile(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool isRealFolder(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool copyModulesTo(const std::string& modulePath) {
  const size_t slash = modulePath.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == modulePath.size()) return false;
  std::string name = modulePath.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::optional<std::string> content = readWholeFile(modulePath);
  return content && writeWholeFile(std::string(kCopyFolder) + "/" + name, content->data(), content->size()) == 0;
}

void writeModulesLog() {
  const bool record = isRealFile(kLogName);
  if (record) appendToLog("\r\n" + processCommandLine() + "\r\n");
  const bool copy = record && isRealFolder(kCopyFolder);
  for (const std::string& path : loadedModules()) {
    if (copy) copyModulesTo(path);
    if (isSystemModule(path)) continue;
    std::printf("%s CP_UTF8\r\n", path.c_str());
    if (record) appendToLog(path + "\r\n");
  }
  if (record) appendToLog("\r\n");
  std::fflush(stdout);
}

}  // namespace zenko
