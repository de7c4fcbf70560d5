#pragma once
// A thread that runs entry(args) from its creation; it is always joined, at
// the latest when the object goes.
#include <thread>
#include <type_traits>

namespace zenko {

class WorkerThread {
 public:
  template <class Args>
  WorkerThread(int (*entry)(const Args*), std::type_identity_t<const Args*> args)
      : thread_([entry, args] { entry(args); }) {}
  ~WorkerThread() { join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace zenko
