#include "app/settings.h"

#include "host/platform/crash_handler.h"
#include "host/platform/folders.h"
#include "host/platform/ini_file.h"
#include "host/util/file_util.h"
#include "host/util/parse_number.h"

namespace zenko {
namespace fs = std::filesystem;

namespace {

int readIniInt(const fs::path& file, const char* section, const char* key) {
  const std::optional<std::string> value = readIniValue(file, section, key);
  return value ? parseLeadingInt(value->c_str()) : 0;
}

}  // namespace

std::optional<fs::path> locateFile(const fs::path& folder, const fs::path& subfolder, const fs::path& name) {
  fs::path path = folder / subfolder / name;
  if (!fileExists(path.string())) return std::nullopt;
  return path;
}

fs::path configIniPath() {
  const FolderResult folder = appDataFolder();
  return folder ? folder.path / "config.ini" : fs::path();
}

int readTestFlag() {
  const fs::path ini = configIniPath();
  return ini.empty() ? 0 : readIniInt(ini, "quoocr", "test");
}

std::optional<fs::path> findZenkoIni(const fs::path& programFolder) {
  std::optional<fs::path> ini = locateFile(programFolder, "", "zenko.ini");
  return ini ? ini : locateFile(programFolder, "..", "zenko.ini");
}

int loadSettings(bool crashReporterAllowed) {
  const std::optional<fs::path> ini = findZenkoIni(moduleFolderOrDot());
  if (ini && crashReporterAllowed && readIniInt(*ini, "crash", "enable") != 0) {
    installCrashHandler();
  }
  return readTestFlag();
}

}  // namespace zenko
