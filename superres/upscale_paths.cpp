#include "superres/upscale_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "host/util/text_encoding.h"

namespace zenko {

std::string file_extension_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string image_format_of_extension(const std::string& extension) {
  if (extension == "png" || extension == "PNG") return "png";
  if (extension == "webp" || extension == "WEBP") return "webp";
  if (extension == "jpg" || extension == "JPG" || extension == "jpeg" || extension == "JPEG") return "jpg";
  return {};
}

bool is_directory_path(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int list_directory_files(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    std::fprintf(stderr, "opendir failed %s\n", folder.c_str());
    return -1;
  }
  // Sorted by the UTF-16 form; names that are not UTF-8 fall back on their bytes.
  std::vector<std::pair<std::u16string, std::string>> files;
  while (const dirent* entry = readdir(dir.get())) {
    struct stat st {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
      files.emplace_back(utf8ToWide(entry->d_name), entry->d_name);
  }
  std::sort(files.begin(), files.end());
  for (auto& file : files) names.push_back(std::move(file.second));
  return 0;
}

}  // namespace zenko
