#pragma once
// A thread that runs entry(args) from its creation; it is always joined, at
// the latest when the object goes. Whatever the entry throws ends the
// thread, never the process: failed() says so once it has been joined.
#include <atomic>
#include <thread>
#include <type_traits>

namespace zenko {

class WorkerThread {
 public:
  template <class Args>
  WorkerThread(int (*entry)(const Args*), std::type_identity_t<const Args*> args)
      : thread_([this, entry, args] {
          try {
            entry(args);
          } catch (...) {
            failed_ = true;
          }
        }) {}
  ~WorkerThread() { join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool failed() const { return failed_; }

 private:
  std::atomic<bool> failed_{false};  // before the thread, which may set it at once
  std::thread thread_;
};

}  // namespace zenko
