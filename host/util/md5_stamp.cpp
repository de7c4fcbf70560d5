#include "host/util/md5_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "host/util/md5.h"
#include "host/platform/regular_file.h"
#include "host/platform/unique_fd.h"

namespace zenko {
namespace {

// Only a regular file: a FIFO would hold the open, a device be read for good.
UniqueFd openForStamp(const std::filesystem::path& path) { return openRegularFile(path); }

// The attribute value that stamps `md5Hex` on a file in state `st`. The
// digest is kept in lower case so that either case of the same digest
// matches.
std::string stampValue(std::string_view md5Hex, const struct stat& st) {
  std::string hex(md5Hex);
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  char tail[80];
  std::snprintf(tail, sizeof tail, " %lld %lld.%09ld", static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return hex + tail;
}

bool writeStampFor(int fd, std::string_view md5Hex, const struct stat& st) {
  if (!isMd5Hex(md5Hex)) return false;
  const std::string value = stampValue(md5Hex, st);
  return fsetxattr(fd, kMd5StampAttribute, value.data(), value.size(), 0) == 0;
}

bool sameContentState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

bool writeMd5Stamp(int fd, std::string_view md5Hex, bool refresh) {
  if (refresh) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (futimens(fd, times) != 0) return false;
  }
  if (md5Hex.empty()) return refresh;
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return writeStampFor(fd, md5Hex, st);
}

bool matchMd5Stamp(int fd, std::string_view md5Hex) {
  struct stat st {};
  if (!isMd5Hex(md5Hex) || fstat(fd, &st) != 0) return false;
  const std::string expected = stampValue(md5Hex, st);
  char stored[128];
  const ssize_t length = fgetxattr(fd, kMd5StampAttribute, stored, sizeof stored);
  return length >= 0 && std::string_view(stored, static_cast<std::size_t>(length)) == expected;
}

bool stampFileMd5(const std::filesystem::path& path, std::string_view md5Hex) {
  const UniqueFd file = openForStamp(path);
  return file && writeMd5Stamp(file.get(), md5Hex, false);
}

bool stampFileMd5Refreshed(const std::filesystem::path& path, std::string_view md5Hex) {
  const UniqueFd file = openForStamp(path);
  return file && writeMd5Stamp(file.get(), md5Hex, true);
}

bool checkFileMd5Stamp(const std::filesystem::path& path, std::string_view md5Hex, std::int64_t expectedSize) {
  const UniqueFd file = openForStamp(path);
  struct stat st {};
  if (file.get() < 0 || fstat(file.get(), &st) != 0) return false;
  if (expectedSize != -1 && st.st_size != expectedSize) return false;
  return matchMd5Stamp(file.get(), md5Hex);
}

std::string cachedFileMd5(const std::filesystem::path& path, std::string_view expectedHex, std::int64_t expectedSize) {
  if (!expectedHex.empty() && checkFileMd5Stamp(path, expectedHex, expectedSize)) {
    return std::string(expectedHex);
  }
  const UniqueFd file = openForStamp(path);
  struct stat before {
  }, after{};
  if (file.get() < 0 || fstat(file.get(), &before) != 0) return {};
  KMD5 md5;
  const std::optional<Md5Digest> digest = md5.digestDescriptor(file.get());
  if (!digest) return {};
  const std::string hex = md5Hex(*digest);
  // The stamp records the state the digest was read from; a write during
  // the reading would otherwise leave a stamp for content never digested.
  if (fstat(file.get(), &after) == 0 && sameContentState(before, after)) {
    writeStampFor(file.get(), hex, before);  // a file system without xattrs: no cache
  }
  return hex;
}

}  // namespace zenko
