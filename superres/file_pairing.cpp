#include "superres/file_pairing.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "superres/upscale_paths.h"

namespace zenko {
namespace {

std::string stemOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

int pair_upscale_files(const std::string& input_path, const std::string& output_path, const std::string& format,
                       std::vector<std::string>& input_files, std::vector<std::string>& output_files) {
  input_files.clear();
  output_files.clear();
  const bool input_is_folder = is_directory_path(input_path);
  if (input_is_folder != is_directory_path(output_path)) {
    std::fprintf(stderr, "inputpath and outputpath must be either file or directory at the same time\n");
    return -1;
  }
  if (!input_is_folder) {
    input_files.push_back(input_path);
    output_files.push_back(output_path);
    return 0;
  }

  std::vector<std::string> names;
  if (list_directory_files(input_path, names) != 0) return -1;
  // Output name -> the name of the file that has it.
  std::map<std::string, std::string> owners;
  if (sameFolder(input_path, output_path))
    for (const std::string& name : names) owners.emplace(name, name);

  const std::string suffix = "." + format;
  // A 4-channel image bound for JPEG is written as output + ".png" (JPEG has
  // no alpha): with format jpg that name is reserved with the output, so it
  // cannot land on an input of the folder either.
  const bool alpha_renamed = format == "jpg";
  const auto owner_of = [&](const std::string& output) {
    auto owner = owners.find(output);
    if (owner == owners.end() && alpha_renamed) owner = owners.find(output + ".png");
    return owner;
  };
  std::string last_stem;
  std::string last_name;
  for (const std::string& name : names) {
    const std::string stem = stemOf(name);
    const std::string stem_output = stem + suffix;
    std::string output = stem_output;
    const auto owner = owner_of(stem_output);
    const bool same_stem = stem == last_stem;
    if (!same_stem) {
      last_stem = stem;
      last_name = name;
    }
    if (same_stem || owner != owners.end()) {
      output = name + suffix;
      while (owner_of(output) != owners.end()) output += suffix;
      // Only the first file of a folder can share the empty starting stem
      // without its output being taken.
      const std::string& first = owner != owners.end() ? owner->second : last_name;
      std::fprintf(stderr, "both %s and %s output %s ! %s will output %s\n", name.c_str(), first.c_str(),
                   stem_output.c_str(), name.c_str(), output.c_str());
    }
    owners.emplace(output, name);
    if (alpha_renamed) owners.emplace(output + ".png", name);
    input_files.push_back(input_path + "/" + name);
    output_files.push_back(output_path + "/" + output);
  }
  return 0;
}

}  // namespace zenko
