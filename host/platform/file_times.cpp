#include "host/platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/platform/unique_fd.h"

namespace zenko {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600;

std::uint64_t fileTime(const struct statx_timestamp& stamp) { return windowsFileTime(stamp.tv_sec, stamp.tv_nsec); }

}  // namespace

std::uint64_t windowsFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  return static_cast<std::uint64_t>((seconds + kEpochDifference) * 10000000 + nanoseconds / 100);
}

std::optional<FileTimes> fileTimes(const char* path) {
  // Not waiting on a FIFO's writer: its times are read like any file's.
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct statx st {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_CTIME, &st) != 0) {
    return std::nullopt;
  }
  FileTimes times;
  times.size = st.stx_size;
  // Not every file system records a birth time.
  times.creation = fileTime((st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime);
  times.lastWrite = fileTime(st.stx_mtime);
  return times;
}

}  // namespace zenko
