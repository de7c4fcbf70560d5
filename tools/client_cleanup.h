#pragma once
// What the protocol client leaves behind while it runs: its shared-memory
// image blocks and its client lock file. They are removed at the end of the
// run, and also when SIGINT or SIGTERM ends the client: a thread of its own
// waits for those signals (blocked in every other thread), removes what is
// listed, passes the signal on to the service it was given, if any, and lets
// the client die of it.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tools/service_process.h"

namespace zenko::tools {

class ClientCleanup {
 public:
  // The process's one cleanup, its signal thread started. Call it before
  // any other thread starts, so that they all inherit the blocked signals.
  static ClientCleanup& install();

  // Lists the block, before it is created.
  void addBlock(const std::string& mappingName);
  // Lists the file, once it is ours.
  void addFile(const std::filesystem::path& path);
  // The service that signals are passed to; null for none.
  void setService(ServiceProcess* service);

  // Removes what is listed.
  void removeAll();

 private:
  ClientCleanup() = default;
  [[noreturn]] void end(int signal);
  void removeListed();

  std::mutex lock_;
  std::vector<std::string> blocks_;
  std::vector<std::filesystem::path> files_;
  ServiceProcess* service_ = nullptr;
};

}  // namespace zenko::tools
