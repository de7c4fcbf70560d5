/*
 * Tests that BoundedTaskQueue holds at most eight items, gives them back in the order they were
 * put, and loses no item under heavy concurrent use. The first test fills the queue, then checks
 * that a ninth put blocks until gets make room. The stress test runs one producer against sixteen
 * consumers and sixteen producers against two. It checks that every id arrives exactly once and
 * that each producer's ids stay in order. A Watchdog thread aborts the process if a run hangs,
 * since its stuck threads could not be joined.
 */
#include "superres/bounded_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zenko {
namespace {

using namespace std::chrono_literals;

struct Item {
  int id = -1;
};

// The 100 ms sleep gives the producer time to reach put; a put that did not block would normally
// have set ninth_in by then.
TEST(BoundedTaskQueue, HoldsAtMostEightAndKeepsTheirOrder) {
  BoundedTaskQueue<Item> queue;
  for (int i = 0; i < 8; ++i) queue.put(Item{i});
  std::atomic<bool> ninth_in{false};
  std::thread producer([&] {
    queue.put(Item{8});
    ninth_in = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ninth_in) << "a ninth task went in while eight were queued";
  EXPECT_EQ(queue.size(), 8u);

  std::vector<int> order;
  // Exactly nine gets: the first eight drain the queued items, and the ninth waits for the blocked
  // producer's item, which a tenth get would never receive.
  for (int i = 0; i < 9; ++i) order.push_back(queue.get().id);
  producer.join();
  EXPECT_TRUE(ninth_in);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(queue.size(), 0u);
}

// Ends the process when a run does not finish in time: threads stuck in a
// lost wake-up cannot be joined.
class Watchdog {
 public:
  // The predicate reads done_ under the mutex before waiting, so a destructor that sets it before
  // the wait begins is still seen and no wake-up is lost.
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "the queue run hung: producers or consumers wait for ever\n");
            std::abort();
          }
        }) {}
  // done_ is set under the mutex before notifying, and join waits for the watchdog thread to see
  // it and return without aborting.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Declared after the mutex, condition variable and flag, so they are constructed before the
  // thread that uses them starts.
  std::thread thread_;
};

struct StressCase {
  int producers;
  int consumers;
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.producers << " x " << c.consumers; }

class BoundedTaskQueueStress : public testing::TestWithParam<StressCase> {};

// Every task arrives exactly once and each producer's tasks in their order,
// with sleeps of random length on both sides so that both wait often.
TEST_P(BoundedTaskQueueStress, DeliversEveryTaskWithoutHanging) {
  constexpr int kTasks = 10000;
  const StressCase c = GetParam();
  // Integer division: 10000 / 16 gives 625 and 10000 / 1 gives 10000, so both cases cover all
  // 10000 ids; seen is sized to producers × per_producer to match.
  const int per_producer = kTasks / c.producers;
  BoundedTaskQueue<Item> queue;
  std::vector<std::vector<int>> received(static_cast<std::size_t>(c.consumers));
  Watchdog watchdog(std::chrono::seconds(120));

  auto nap = [](std::mt19937& random) {
    if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
  };
  std::vector<std::thread> consumers;
  for (int k = 0; k < c.consumers; ++k)
    consumers.emplace_back([&, k] {
      std::mt19937 random(1000 + k);
      for (;;) {
        const Item item = queue.get();
        // A negative id is the stop item; a consumer returns on the first one it gets.
        if (item.id < 0) return;
        received[static_cast<std::size_t>(k)].push_back(item.id);
        nap(random);
      }
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < c.producers; ++p)
    producers.emplace_back([&, p] {
      std::mt19937 random(p);
      for (int i = 0; i < per_producer; ++i) {
        queue.put(Item{p * per_producer + i});
        nap(random);
      }
    });
  for (std::thread& t : producers) t.join();
  // One stop item per consumer, put only after every producer has joined, so all real tasks are
  // queued ahead of them.
  for (int k = 0; k < c.consumers; ++k) queue.put(Item{-1});
  for (std::thread& t : consumers) t.join();

  std::vector<int> seen(static_cast<std::size_t>(c.producers * per_producer), 0);
  for (const std::vector<int>& ids : received) {
    // last is reset for each consumer, because order is checked only within one consumer's list;
    // id / per_producer finds the producer, e.g. id 1300 with 625 per producer gives producer 2.
    std::vector<int> last(static_cast<std::size_t>(c.producers), -1);
    for (const int id : ids) {
      ++seen[static_cast<std::size_t>(id)];
      int& previous = last[static_cast<std::size_t>(id / per_producer)];
      EXPECT_LT(previous, id) << "a producer's tasks came out of order";
      previous = id;
    }
  }
  // Each id must be seen once; ASSERT stops at the first missing or duplicated task.
  for (std::size_t id = 0; id < seen.size(); ++id) ASSERT_EQ(seen[id], 1) << "task " << id;
  EXPECT_EQ(queue.size(), 0u);
}

// The name lambda gives the instances the suffixes 1x16 and 16x2.
INSTANTIATE_TEST_SUITE_P(Threads, BoundedTaskQueueStress, testing::Values(StressCase{1, 16}, StressCase{16, 2}),
                         [](const testing::TestParamInfo<StressCase>& info) {
                           return std::to_string(info.param.producers) + "x" + std::to_string(info.param.consumers);
                         });

}  // namespace
}  // namespace zenko
