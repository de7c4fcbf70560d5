#pragma once
// What the service soaks share: a look at a service process from outside
// (memory, threads, descriptors, processor time), calls on a raw connection
// with a bound on the wait, and a peer that starts a frame and disappears.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/platform/unique_fd.h"

namespace zenko::bench {

struct ProcessCounts {
  long long rssKb = 0, peakKb = 0;
  int threads = 0, descriptors = 0;
  double cpuSeconds = 0;  // user and system time so far
};

// The counts of process `pid` from /proc; zeros for what cannot be read.
ProcessCounts countsOf(pid_t pid);

// A connection to the service's pipe `name`; invalid when it cannot be had
// within a second.
UniqueFd connectPipe(const std::string& name);

// One reply to one request, each way within `timeoutMs`; none when the
// connection is invalid, fails or the reply does not come in time.
std::optional<std::string> callFrame(UniqueFd& fd, std::string_view request, int timeoutMs);

// A peer of pipe `name` that sends the length of `request` and its first
// `keep` bytes (at most all but one), then closes its connection.
void vanishMidFrame(const std::string& name, std::string_view request, std::size_t keep);

}  // namespace zenko::bench
