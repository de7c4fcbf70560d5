#pragma once
// Path routines of the upscaler drivers. Paths and names are UTF-8.
#include <string>
#include <vector>

namespace zenko {

// The text after the last '.' of the path's last component; empty when that
// component has no '.'.
std::string file_extension_of(const std::string& path);

// The output format an extension names: "png" for png/PNG, "webp" for
// webp/WEBP, "jpg" for jpg/JPG/jpeg/JPEG; empty for any other.
std::string image_format_of_extension(const std::string& extension);

// True when the path (links followed) is a folder.
bool is_directory_path(const std::string& path);

// 0 with `names` holding the names of the folder's regular files (links
// followed, hidden files too), ordered by their UTF-16 code units with the
// bytes breaking ties; -1 after "opendir failed %s\n" on standard error when
// the folder cannot be opened.
int list_directory_files(const std::string& folder, std::vector<std::string>& names);

}  // namespace zenko
