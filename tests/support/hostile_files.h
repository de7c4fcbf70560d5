#pragma once
// What may sit at a path that a request or an option names instead of a
// regular file: a FIFO (opening it for reading waits for a writer), a link
// to /dev/zero (reading it never ends) and a folder.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zenko::test {

struct HostileFile {
  std::string kind;
  std::filesystem::path path;
};

// The three kinds in `folder`, each named `kind` + "-" + `name`.
inline std::vector<HostileFile> makeHostileFiles(const std::filesystem::path& folder, const std::string& name) {
  const auto at = [&](const std::string& kind) { return folder / (kind + "-" + name); };
  EXPECT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", at("zero"));
  std::filesystem::create_directory(at("folder"));
  return {{"fifo", at("fifo")}, {"zero", at("zero")}, {"folder", at("folder")}};
}

}  // namespace zenko::test
