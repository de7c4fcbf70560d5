#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>

namespace zenko::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` (test set-up only; fails the test on error).
void writeFile(const std::filesystem::path& path, const std::string& content);

// The whole file as bytes; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);

}  // namespace zenko::test
