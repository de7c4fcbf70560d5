#pragma once
// File and folder routines shared by the host, the services and the engines.
// Paths are UTF-8; every routine is stateless and thread-safe.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zenko {

// The whole file as bytes, or nothing when it is not a regular file, cannot
// be opened, delivers fewer bytes than its size or more than `maxBytes`
// (refused by its size before any of it is read). `fileSize`, when given,
// receives the size whenever the file opened.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uint64_t* fileSize = nullptr,
                                         std::uint64_t maxBytes = UINT64_MAX);

// The last `n` bytes of the file; nothing when it is not a regular file,
// cannot be opened or read, or is shorter than `n`. `fileSize` receives the size whenever it opened.
std::optional<std::string> readFileTail(const std::filesystem::path& path, std::uint64_t n,
                                        std::uint64_t* fileSize = nullptr);

// Replaces the file with `length` bytes of `data`: written to a temporary
// file beside it, flushed and renamed into place, so readers see the old
// content or the new one, never a part. 0 on success, -1 on any failure.
int writeWholeFile(const std::filesystem::path& path, const void* data, std::size_t length);

// Copies a file, creating the destination's folder first.
bool copyFileTo(const std::filesystem::path& source, const std::filesystem::path& destination);

// Creates the folder and every missing parent; true when all exist.
bool makeDirs(const std::filesystem::path& folder);

// Appends folder + "/" + name for every entry of `folder` that is not a
// folder and whose name matches the shell wildcard `pattern`. False when the
// folder is empty text, cannot be read, or nothing in it matches.
bool listFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& out);

// True when the path's status can be queried (file or folder).
bool fileExists(const std::string& path);

// True when the path is longer than 4 characters and ends in ".json".
bool isJsonPath(const std::string& path);

// The absolute form of `path`; the path itself when it cannot be made
// absolute; empty for an empty path.
std::string fullPath(const std::string& path);

// The program's folder with a trailing '/', empty when unknown.
std::string moduleFolder();
// As moduleFolder, but "./" where that gives empty.
std::string moduleFolderOrDot();

}  // namespace zenko
