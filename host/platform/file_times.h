#pragma once
// A file's size and times as a Windows file-time stamp gives them, read from
// the file itself: what tells one version of a file from another.
#include <cstdint>
#include <optional>

namespace zenko {

// Times in Windows file-time units: 100-nanosecond intervals since
// 1601-01-01 UTC.
struct FileTimes {
  std::uint64_t size = 0;
  std::uint64_t creation = 0;   // birth time, else the last status change
  std::uint64_t lastWrite = 0;  // last modification
};

// The times of the existing file at `path` (UTF-8), opened read-only;
// nothing when it cannot be opened or queried.
std::optional<FileTimes> fileTimes(const char* path);

// The Windows file time of a POSIX time.
std::uint64_t windowsFileTime(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace zenko
