#pragma once
// A first-in-first-out queue between two stages of the upscaler pipeline,
// holding at most kCapacity tasks: a put waits for room, a get for a task.
// Producers and consumers wait on separate condition variables, so a wake-up
// always reaches the side that can go on.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace zenko {

template <class Task>
class BoundedTaskQueue {
 public:
  static constexpr std::size_t kCapacity = 8;

  void put(Task task) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return tasks_.size() < kCapacity; });
      tasks_.push_back(std::move(task));
    }
    task_ready_.notify_one();
  }

  Task get() {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      task_ready_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    room_.notify_one();
    return task;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable task_ready_;
  std::deque<Task> tasks_;
};

}  // namespace zenko
