#include "tools/client_cleanup.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "host/platform/shared_memory.h"

namespace zenko::tools {

namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

ClientCleanup& ClientCleanup::install() {
  // Never destroyed: the signal thread may use it until the process is gone.
  static ClientCleanup& cleanup = *new ClientCleanup;
  static const bool started = [] {
    const sigset_t set = endingSignals();
    // Caught even when this process was started with them ignored.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
      int caught = 0;
      while (sigwait(&set, &caught) != 0) {
      }
      cleanup.end(caught);
    }).detach();
    return true;
  }();
  (void)started;
  return cleanup;
}

void ClientCleanup::addBlock(const std::string& mappingName) {
  const std::lock_guard hold(lock_);
  blocks_.push_back(mappingName);
}

void ClientCleanup::addFile(const std::filesystem::path& path) {
  const std::lock_guard hold(lock_);
  files_.push_back(path);
}

void ClientCleanup::setService(ServiceProcess* service) {
  const std::lock_guard hold(lock_);
  service_ = service;
}

void ClientCleanup::removeAll() {
  const std::lock_guard hold(lock_);
  removeListed();
}

void ClientCleanup::removeListed() {
  for (const std::string& block : blocks_) SharedMemoryBlock::remove(block);
  blocks_.clear();
  std::error_code ignored;
  for (const std::filesystem::path& file : files_) std::filesystem::remove(file, ignored);
  files_.clear();
}

void ClientCleanup::end(int signal) {
  // The lock is kept to the end: nothing is listed or started any more.
  lock_.lock();
  removeListed();
  if (service_ != nullptr) service_->signal(signal);
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal's default action ends the process
}

}  // namespace zenko::tools
