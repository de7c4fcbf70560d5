#pragma once
// A file's MD5 digest cached with the file itself, so that a large file is
// read for its digest once and later verified from its metadata alone.
//
// The stamp is an extended attribute (user namespace) holding the digest
// text, the file size and the modification time it was taken at. It matches
// while the file keeps that size and modification time: writing the file
// changes the time, so its stamp then no longer matches. On a file system
// without extended attributes no stamp can be written and the digest is
// simply computed each time.
//
// Only regular files are opened (host/platform/regular_file.h): anything
// else at a path counts as a file that cannot be opened.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zenko {

// Name of the extended attribute that holds the stamp.
inline constexpr const char* kMd5StampAttribute = "user.zenko.md5stamp";

// Stamps the open file with `md5Hex` (32 hexadecimal digits). With `refresh`
// the modification time is first set to now. With an empty text only the
// refresh is made; any other text that is not 32 hexadecimal digits writes
// nothing. True when everything asked for was written.
bool writeMd5Stamp(int fd, std::string_view md5Hex, bool refresh);

// True when the open file carries the stamp of `md5Hex` for its current size
// and modification time.
bool matchMd5Stamp(int fd, std::string_view md5Hex);

// Open the existing file and write its stamp (the second with the refresh);
// false when the file cannot be opened or the stamp cannot be written.
bool stampFileMd5(const std::filesystem::path& path, std::string_view md5Hex);
bool stampFileMd5Refreshed(const std::filesystem::path& path, std::string_view md5Hex);

// True when the file can be opened, carries the stamp of `md5Hex`, and its
// size is `expectedSize` (or `expectedSize` is -1).
bool checkFileMd5Stamp(const std::filesystem::path& path, std::string_view md5Hex, std::int64_t expectedSize);

// `expectedHex` when the file carries its stamp (and has `expectedSize`, or
// that is -1), without reading the content. Otherwise the file's digest is
// computed, stamped when possible and returned; empty text when the file
// cannot be read.
std::string cachedFileMd5(const std::filesystem::path& path, std::string_view expectedHex, std::int64_t expectedSize);

}  // namespace zenko
