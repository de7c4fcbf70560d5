#pragma once
// Test archives: 7z files written with libarchive, and model-archive
// trailers appended to them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zenko::test {

struct ArchiveEntry {
  ArchiveEntry(std::string entryName, std::string content, bool isFolder = false, int mode = 0644)
      : name(std::move(entryName)), data(std::move(content)), folder(isFolder), perm(mode) {}
  static ArchiveEntry link(std::string name, std::string target) {
    ArchiveEntry entry(std::move(name), "");
    entry.linkTarget = std::move(target);
    return entry;
  }

  std::string name;
  std::string data;
  bool folder;
  int perm;
  std::int64_t mtime = 1600000000;
  std::string linkTarget;  // non-empty: a symbolic link
};

// Writes a 7z archive. "copy" stores the data as it is, so a test can find
// and damage it.
void writeSevenZip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                   const char* compression = "copy");

// Appends `json` and the words {length, crc, check} to the file; `crc` and
// `check` are those of the text unless given.
void appendTrailer(const std::filesystem::path& path, const std::string& json);
void appendTrailerWords(const std::filesystem::path& path, const std::string& json, std::uint32_t length,
                        std::uint32_t crc, std::uint32_t check);

// Overwrites the first occurrence of `needle` in the file with 'X's.
void damageFile(const std::filesystem::path& path, const std::string& needle);

}  // namespace zenko::test
