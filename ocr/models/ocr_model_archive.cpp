#include "ocr/models/ocr_model_archive.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "host/platform/folders.h"
#include "host/util/file_util.h"
#include "host/util/md5.h"
#include "host/archive/relative_name.h"
#include "host/archive/z7_dll_wrap.h"

namespace zenko {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What an archive's trailer JSON asks for, checked before anything is done.
struct ArchiveManifest {
  std::vector<std::pair<std::string, std::string>> digests;  // name -> MD5 text
  std::string det, cls, rec, keys;
};

std::optional<std::string> safeName(const json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string name = value.get<std::string>();
  if (!isSafeRelativeName(name)) return std::nullopt;
  return name;
}

std::optional<ArchiveManifest> parseManifest(const std::string& text) {
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  ArchiveManifest manifest;
  if (const auto md5map = doc.find("md5map"); md5map != doc.end() && !md5map->is_null()) {
    if (!md5map->is_object()) return std::nullopt;
    for (const auto& [name, digest] : md5map->items()) {
      if (!isSafeRelativeName(name) || !digest.is_string()) return std::nullopt;
      manifest.digests.emplace_back(name, digest.get<std::string>());
    }
  }
  const auto fmap = doc.find("fmap");
  if (fmap == doc.end() || !fmap->is_object()) return std::nullopt;
  std::string* fields[] = {&manifest.det, &manifest.cls, &manifest.rec, &manifest.keys};
  const char* keys[] = {"det.bin", "cls.bin", "rec.bin", "keys.txt"};
  for (int i = 0; i < 4; ++i) {
    const auto it = fmap->find(keys[i]);
    if (it == fmap->end()) return std::nullopt;
    auto name = safeName(*it);
    if (!name) return std::nullopt;
    *fields[i] = std::move(*name);
  }
  return manifest;
}

// True when every listed file exists with its digest (exact text).
bool unpackedFilesMatch(const fs::path& folder, const ArchiveManifest& manifest) {
  for (const auto& [name, digest] : manifest.digests) {
    const fs::path file = folder / name;
    if (!fileExists(file.string()) || fileMd5Hex(file) != digest) return false;
  }
  return true;
}

// The name without its four-character extension; shorter names stay whole.
std::string withoutExtension(const std::string& name) {
  return name.size() < 4 ? name : name.substr(0, name.size() - 4);
}

}  // namespace

std::optional<std::int64_t> ocrArchiveNumber(const std::string& path) {
  // The name after the last '/' must be "quoocr_1-<digits>.7z", any case.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string name = path.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string prefix = "quoocr_1-", suffix = ".7z";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size() - suffix.size();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  // Digits only: from_chars would take a leading '-'.
  if (error != std::errc() || end != last || *first < '0' || *first > '9') return std::nullopt;
  return number;
}

std::optional<OcrArchiveChoice> chooseOcrArchive(const std::vector<std::string>& folders) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) listFiles(folder, "*.7[zZ]", paths);
  std::optional<OcrArchiveChoice> best;
  for (const std::string& path : paths) {
    const auto number = ocrArchiveNumber(path);
    if (!number || *number <= (best ? best->number : 0)) continue;
    if (const auto trailer = readTrailerWords(path)) best = OcrArchiveChoice{path, *number, *trailer};
  }
  return best;
}

std::vector<std::string> ocrArchiveSearchFolders(std::string program) {
  if (program.empty()) return {};
  if (program.back() != '/') program.push_back('/');
  return {program, program + "models/", program + "../", program + "../models/"};
}

std::optional<fs::path> ocrModelsFolder() {
  const FolderResult appData = appDataFolder();
  if (!appData) return std::nullopt;
  fs::path folder = appData.path;
  for (const char* level : {"quoocr", "models"}) {
    folder /= level;
    mkdir(folder.c_str(), 0700);  // a failure shows in the checks that follow
  }
  return folder;
}

bool prepareOcrModelsFrom(const std::vector<std::string>& searchFolders, const fs::path& extractionFolder,
                          OcrOptions& options) {
  const auto choice = chooseOcrArchive(searchFolders);
  if (!choice) return false;
  const auto text = readTrailerText(choice->path, choice->trailer);
  if (!text) return false;
  const auto manifest = parseManifest(*text);
  if (!manifest) return false;

  if (!unpackedFilesMatch(extractionFolder, *manifest)) {
    KZ7DllWrap extractor;
    if (extractor.extract(choice->path.c_str(), extractionFolder.c_str()) != 0) return false;
  }
  options.models = extractionFolder.string() + "/";
  options.det = withoutExtension(manifest->det);
  options.cls = withoutExtension(manifest->cls);
  options.rec = withoutExtension(manifest->rec);
  options.keys = manifest->keys;
  return true;
}

void prepareOcrModels() {
  const auto folder = ocrModelsFolder();
  if (folder) prepareOcrModelsFrom(ocrArchiveSearchFolders(moduleFolder()), *folder, OcrOptions::instance());
}

}  // namespace zenko
