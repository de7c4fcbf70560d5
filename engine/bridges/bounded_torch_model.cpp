#include "engine/bridges/bounded_torch_model.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zenko {

struct BoundedTorchModel::State {
  std::mutex lock;
  std::condition_variable changed;
  TorchModelInterface* model = nullptr;
  std::shared_ptr<IQuoTorchInterface> bridge;
  std::function<bool(TorchModelInterface&)> call;  // waiting for the worker
  std::optional<bool> answer;                      // of the last call
  bool released = false;
};

void BoundedTorchModel::serveCalls(const std::shared_ptr<State>& state) {
  std::unique_lock hold(state->lock);
  for (;;) {
    state->changed.wait(hold, [&] { return state->call || state->released; });
    if (!state->call) break;
    const auto call = std::exchange(state->call, nullptr);
    hold.unlock();
    bool answer = false;
    // No exception may leave a plug-in; one that does must not end the
    // process from this thread.
    try {
      answer = call(*state->model);
    } catch (...) {
    }
    hold.lock();
    state->answer = answer;
    state->changed.notify_all();
  }
  TorchModelInterface* model = std::exchange(state->model, nullptr);
  const std::shared_ptr<IQuoTorchInterface> bridge = std::move(state->bridge);
  hold.unlock();
  model->release();
}

BoundedTorchModel::BoundedTorchModel(TorchModelInterface* model, std::shared_ptr<IQuoTorchInterface> bridge,
                                     std::chrono::milliseconds limit)
    : state_(std::make_shared<State>()), limit_(limit) {
  state_->model = model;
  state_->bridge = std::move(bridge);
  worker_ = std::thread(serveCalls, state_);
}

BoundedTorchModel::~BoundedTorchModel() = default;

void BoundedTorchModel::release() {
  {
    const std::lock_guard hold(state_->lock);
    state_->released = true;
  }
  state_->changed.notify_all();
  // A stuck call keeps its thread, and the model with it.
  if (abandoned_) {
    worker_.detach();
  } else {
    worker_.join();
  }
  delete this;
}

bool BoundedTorchModel::run(std::function<bool(TorchModelInterface&)> call) {
  std::unique_lock hold(state_->lock);
  if (abandoned_) return false;
  state_->answer.reset();
  state_->call = std::move(call);
  state_->changed.notify_all();
  if (!state_->changed.wait_for(hold, limit_, [&] { return state_->answer.has_value(); })) {
    abandoned_ = true;
    return false;
  }
  return *state_->answer;
}

bool BoundedTorchModel::isReady() {
  return run([](TorchModelInterface& model) { return model.isReady(); });
}

bool BoundedTorchModel::load(const char16_t* modelPath, int device, const char* task, const char* scene) {
  if (modelPath == nullptr || task == nullptr || scene == nullptr) return false;
  // Copies: a stuck call outlives the caller's texts.
  return run([path = std::u16string(modelPath), device, task = std::string(task), scene = std::string(scene)](
                 TorchModelInterface& model) { return model.load(path.c_str(), device, task.c_str(), scene.c_str()); });
}

bool BoundedTorchModel::runForValue(std::function<bool(TorchModelInterface&, float*)> call, float* result) {
  // The value lives with the call: a stuck one may write it late.
  const auto value = std::make_shared<float>();
  if (!run([call = std::move(call), value](TorchModelInterface& model) { return call(model, value.get()); })) {
    return false;
  }
  *result = *value;
  return true;
}

bool BoundedTorchModel::score(const char* imagePath, float* result) {
  if (imagePath == nullptr || result == nullptr) return false;
  return runForValue([path = std::string(imagePath)](TorchModelInterface& model,
                                                     float* value) { return model.score(path.c_str(), value); },
                     result);
}

bool BoundedTorchModel::compare(const char* imagePath, const char* refPath, float* result) {
  if (imagePath == nullptr || refPath == nullptr || result == nullptr) return false;
  return runForValue(
      [path = std::string(imagePath), ref = std::string(refPath)](TorchModelInterface& model, float* value) {
        return model.compare(path.c_str(), ref.c_str(), value);
      },
      result);
}

}  // namespace zenko
