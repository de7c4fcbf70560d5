#pragma once
// Running a process short of file descriptors, for tests of what a service
// does when it cannot open another one. Meant for forked children.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

namespace zenko::test {

// Lowers the soft descriptor limit to about `room` more than are open now.
inline bool leaveDescriptorRoom(int room) {
  int open = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) open += entry->d_name[0] != '.';
    closedir(dir);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(open + room);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Opens descriptors (left open) until the process can open no more.
inline void useUpDescriptors() {
  while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
  }
}

}  // namespace zenko::test
