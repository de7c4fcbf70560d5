#include "engine/configuration_archive.h"

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/ipc/reply_code.h"
#include "engine/trailer_json.h"
#include "host/archive/relative_name.h"
#include "host/archive/z7_dll_wrap.h"
#include "host/util/md5.h"
#include "host/util/md5_stamp.h"
#include "host/util/text_encoding.h"

namespace zenko {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct ListedFile {
  fs::path path;
  std::string md5;
};

// What the trailer JSON asks for, every value checked.
struct EngineConfiguration {
  fs::path folder;                // the extraction folder, absolute
  std::vector<ListedFile> files;  // in "md5map" key order
  fs::path root;
};

// The archive's path cut at its file name's last "."; nothing when there is
// none or the name starts with it.
std::optional<fs::path> extractionFolder(const fs::path& archive) {
  const std::string name = archive.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::error_code error;
  const fs::path folder = fs::absolute(archive.parent_path() / name.substr(0, dot), error);
  if (error) return std::nullopt;
  return folder;
}

// `name` inside `folder`; nothing for a name that would leave it.
std::optional<fs::path> inside(const fs::path& folder, const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  const auto parts = splitRelativeName(name);
  if (!parts) return std::nullopt;
  fs::path path = folder;
  for (const std::string& part : *parts) path /= part;
  return path;
}

std::optional<EngineConfiguration> parseConfiguration(const fs::path& archive, const json& config) {
  const std::optional<fs::path> folder = extractionFolder(archive);
  if (!folder || !config.is_object()) return std::nullopt;
  EngineConfiguration result{*folder, {}, {}};
  if (const auto md5map = config.find("md5map"); md5map != config.end() && !md5map->is_null()) {
    if (!md5map->is_object()) return std::nullopt;
    for (const auto& [name, md5] : md5map->items()) {
      const std::optional<fs::path> file = inside(*folder, name);
      if (!file || !md5.is_string()) return std::nullopt;
      result.files.push_back({*file, md5.get<std::string>()});
    }
  }
  if (const auto debug = config.find("debug"); debug != config.end() && !debug->is_boolean()) return std::nullopt;
  const auto rootdir = config.find("rootdir");
  if (rootdir == config.end() || !rootdir->is_string()) return std::nullopt;
  const std::string& rootName = rootdir->get_ref<const std::string&>();
  const std::optional<fs::path> root = rootName.empty() ? folder : inside(*folder, rootName);
  if (!root) return std::nullopt;
  result.root = *root;
  return result;
}

// Digests are listed as 32 lower-case hexadecimal digits.
bool isLowerMd5Hex(const std::string& md5) { return isMd5Hex(md5) && md5.find_first_of("ABCDEF") == std::string::npos; }

// True when every listed file is there with its digest, taken from its stamp
// where that is current. The stamp matches either case, so a digest in
// another form is never taken as intact: it fails after unpacking.
bool treeIsIntact(const EngineConfiguration& config) {
  for (const ListedFile& file : config.files) {
    std::error_code error;
    if (!isLowerMd5Hex(file.md5) || !fs::exists(file.path, error) ||
        cachedFileMd5(file.path, file.md5, -1) != file.md5) {
      return false;
    }
  }
  return true;
}

// Unpacks the whole archive into the folder, then hashes and stamps every
// listed file afresh; true when all match.
bool unpackAndVerify(const fs::path& archive, const EngineConfiguration& config) {
  KZ7DllWrap extractor;
  if (extractor.extract(archive.c_str(), config.folder.c_str()) != 0) return false;
  for (const ListedFile& file : config.files) {
    const std::string md5 = fileMd5Hex(file.path);
    stampFileMd5Refreshed(file.path, md5);
    if (md5 != file.md5) return false;
  }
  return true;
}

// True when `path`, links followed, lies in `folder` or is it.
bool resolvesInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path relative = resolved.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<std::string> loadConfiguration(const std::string& archivePath) {
  json document;
  if (readTrailerJson(utf8ToWide(archivePath.c_str()).c_str(), &document) != kReplySuccess) return std::nullopt;
  const fs::path archive(archivePath);
  const std::optional<EngineConfiguration> config = parseConfiguration(archive, document);
  if (!config) return std::nullopt;
  std::error_code error;
  fs::create_directory(config->folder, error);
  if (error) return std::nullopt;
  if (!treeIsIntact(*config) && !unpackAndVerify(archive, *config)) return std::nullopt;
  if (!resolvesInside(config->root, config->folder)) return std::nullopt;
  return config->root.string();
}

std::string listedDigest(const std::string& archivePath, const fs::path& file) {
  json document;
  if (readTrailerJson(utf8ToWide(archivePath.c_str()).c_str(), &document) != kReplySuccess) return {};
  const std::optional<EngineConfiguration> config = parseConfiguration(fs::path(archivePath), document);
  if (!config) return {};
  for (const ListedFile& listed : config->files) {
    if (listed.path.lexically_normal() == file.lexically_normal()) return listed.md5;
  }
  return {};
}

}  // namespace zenko
