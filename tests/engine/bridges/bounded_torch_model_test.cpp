// The time limit on PyTorch model calls, over a model whose calls can be
// held open by the test.
#include "engine/bridges/bounded_torch_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zenko {
namespace {

using namespace std::chrono_literals;

// The model never writes -7, so finding it afterwards shows a failed call left the caller's float
// untouched.
constexpr float kUntouched = -7;

// What the model did, and the gate that holds a score of "hold.png" open.
struct Record {
  // The lock guards both calls and open. score("hold.png") waits on opened under this same lock.
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::vector<std::string> calls;

  void log(const std::string& call) {
    const std::lock_guard hold(lock);
    calls.push_back(call);
  }
  // A copy is returned so the test can inspect the log while a model call may still be appending
  // on another thread.
  std::vector<std::string> seen() {
    const std::lock_guard hold(lock);
    return calls;
  }
  // open is set under the lock and the notify comes after the lock is released. A waiting score
  // then finds open true when it wakes.
  void openGate() {
    {
      const std::lock_guard hold(lock);
      open = true;
    }
    opened.notify_all();
  }
};

// Scores every image 1.5 but "fail.png", compares to 2.5 but against
// "throw.png", which throws, loads "m.pt".
class RecordingModel final : public TorchModelInterface {
 public:
  explicit RecordingModel(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  // The model deletes itself, so release has to be the last call made on it. Its log entry shows
  // when that happens.
  void release() override {
    record_->log("release");
    delete this;
  }
  bool isReady() override {
    record_->log("ready");
    return true;
  }
  // Any path other than m.pt is logged as "?", and the load then fails.
  bool load(const char16_t* modelPath, int device, const char* task, const char* scene) override {
    record_->log("load " + std::string(modelPath == std::u16string(u"m.pt") ? "m.pt" : "?") + " " +
                 std::to_string(device) + " " + task + " " + scene);
    return modelPath == std::u16string(u"m.pt");
  }
  bool score(const char* imagePath, float* result) override {
    record_->log(std::string("score ") + imagePath);
    if (std::string(imagePath) == "hold.png") {
      // This wait holds the call open until the test calls openGate; this is how a call is pushed
      // past the time limit.
      std::unique_lock hold(record_->lock);
      record_->opened.wait(hold, [&] { return record_->open; });
    }
    if (std::string(imagePath) == "fail.png") return false;
    *result = 1.5f;
    return true;
  }
  bool compare(const char* imagePath, const char* refPath, float* result) override {
    record_->log(std::string("compare ") + imagePath + " " + refPath);
    // The throw shows that the wrapper turns an exception from the model into a false answer.
    if (std::string(refPath) == "throw.png") throw std::runtime_error("a plug-in that throws");
    *result = 2.5f;
    return true;
  }

 private:
  std::shared_ptr<Record> record_;
};

// The bridge only gives the wrapper a shared_ptr to keep alive; its model factory returns null.
class NoBridge final : public IQuoTorchInterface {
 public:
  int status() override { return 1; }
  int release() override { return 0; }
  TorchModelInterface* createModel() override { return nullptr; }
};

TEST(BoundedTorchModel, ForwardsEveryCallAndReleasesTheModelWithItself) {
  const auto record = std::make_shared<Record>();
  const auto bridge = std::make_shared<NoBridge>();
  // The wrapper takes over the raw RecordingModel pointer and shares the bridge, using its default
  // time limit.
  auto* model = new BoundedTorchModel(new RecordingModel(record), bridge);
  EXPECT_TRUE(model->load(u"m.pt", 0, "general", "UGC"));
  EXPECT_FALSE(model->load(u"other.pt", 0, "general", "UGC"));
  EXPECT_TRUE(model->isReady());
  float result = kUntouched;
  EXPECT_FALSE(model->score("fail.png", &result));
  EXPECT_EQ(result, kUntouched);
  EXPECT_TRUE(model->score("a.png", &result));
  EXPECT_EQ(result, 1.5f);
  EXPECT_TRUE(model->compare("a.png", "b.png", &result));
  EXPECT_EQ(result, 2.5f);
  result = kUntouched;
  EXPECT_FALSE(model->compare("a.png", "throw.png", &result));
  EXPECT_EQ(result, kUntouched);
  // A null image path or a null result answers false without reaching the model, so neither call
  // appears in the log.
  EXPECT_FALSE(model->score(nullptr, &result));
  EXPECT_FALSE(model->compare("a.png", "b.png", nullptr));
  model->release();
  EXPECT_EQ(record->seen(),
            (std::vector<std::string>{"load m.pt 0 general UGC", "load ? 0 general UGC", "ready", "score fail.png",
                                      "score a.png", "compare a.png b.png", "compare a.png throw.png", "release"}));
  // After release, only the test's own pointer to the bridge is left.
  EXPECT_EQ(bridge.use_count(), 1) << "the model's hold on the bridge went with it";
}

TEST(BoundedTorchModel, ACallPastTheLimitAnswersFalseAndAbandonsTheModelUntilItReturns) {
  const auto record = std::make_shared<Record>();
  auto bridge = std::make_shared<NoBridge>();
  const std::weak_ptr<NoBridge> bridgeLeft = bridge;
  // The time limit here is 100 ms.
  auto* model = new BoundedTorchModel(new RecordingModel(record), std::move(bridge), 100ms);

  float result = kUntouched;
  EXPECT_FALSE(model->score("hold.png", &result));
  EXPECT_EQ(result, kUntouched);
  // A busy machine may start the call only after the answer.
  for (int wait = 0; wait < 1000 && record->seen().empty(); ++wait) std::this_thread::sleep_for(10ms);
  // Never called again: nothing more reaches the model.
  EXPECT_FALSE(model->isReady());
  EXPECT_FALSE(model->score("a.png", &result));
  EXPECT_FALSE(model->compare("a.png", "b.png", &result));
  EXPECT_EQ(result, kUntouched);
  // Releasing the wrapper while its call is stuck does not release the inner model; that waits for
  // the call to return.
  model->release();
  EXPECT_EQ(record->seen(), std::vector<std::string>{"score hold.png"});
  EXPECT_FALSE(bridgeLeft.expired()) << "the stuck call's bridge is kept";

  // The stuck call returns: its late value goes nowhere, and the model and
  // the bridge are released on its thread.
  record->openGate();
  for (int wait = 0; wait < 1000 && !bridgeLeft.expired(); ++wait) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(bridgeLeft.expired());
  EXPECT_EQ(record->seen(), (std::vector<std::string>{"score hold.png", "release"}));
  EXPECT_EQ(result, kUntouched);
}

}  // namespace
}  // namespace zenko
