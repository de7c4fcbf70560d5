#include "bench/soak_peers.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "host/ipc/pipe_frame.h"
#include "host/platform/local_socket.h"

namespace zenko::bench {

ProcessCounts countsOf(pid_t pid) {
  ProcessCounts counts;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") status >> counts.rssKb;
    if (word == "VmHWM:") status >> counts.peakKb;
    if (word == "Threads:") status >> counts.threads;
  }
  if (DIR* dir = opendir((proc + "/fd").c_str())) {
    while (dirent* entry = readdir(dir)) counts.descriptors += entry->d_name[0] != '.';
    closedir(dir);
  }
  // utime and stime are fields 14 and 15; the name before them (field 2)
  // may hold spaces, so count from its closing parenthesis.
  std::ifstream statFile(proc + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd != std::string::npos) {
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long long user = 0, system = 0;
    if (fields >> user >> system) counts.cpuSeconds = static_cast<double>(user + system) / sysconf(_SC_CLK_TCK);
  }
  return counts;
}

UniqueFd connectPipe(const std::string& name) {
  std::string error;
  return connectLocal(pipeSocketPath(name).path, 1000, &error);
}

std::optional<std::string> callFrame(UniqueFd& fd, std::string_view request, int timeoutMs) {
  const FrameWait wait{{}, timeoutMs};
  std::string reply;
  if (!fd || !writeFrame(fd.get(), wait, request) || !readFrame(fd.get(), wait, reply)) return std::nullopt;
  return reply;
}

void vanishMidFrame(const std::string& name, std::string_view request, std::size_t keep) {
  UniqueFd fd = connectPipe(name);
  if (!fd || request.empty()) return;
  const std::uint32_t length = static_cast<std::uint32_t>(request.size());
  const char header[4] = {static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 24)};
  std::string partial(header, 4);
  partial += request.substr(0, std::min(keep, request.size() - 1));
  (void)!send(fd.get(), partial.data(), partial.size(), MSG_NOSIGNAL);
}

}  // namespace zenko::bench
