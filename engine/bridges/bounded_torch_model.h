#pragma once
// A PyTorch model whose calls end in bounded time.
//
// A model's forward is the plug-in's code, and libtorch cannot interrupt it:
// a TorchScript loop that never ends would hold the service lock for good.
// Nor can a thread be stopped safely inside another library, which would
// keep whatever locks and memory it held. So the model's calls run on a
// thread of its own while the caller waits at most the limit; past it the
// call answers false and the model is abandoned: it is never called again
// (isReady answers false), and the stuck call runs on. Should it ever
// return, its answer is dropped, and once the owner has released the model,
// the model and the bridge that made it are released then, on that thread;
// until then both stay, up to the end of the process.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/bridges/plugin_abi.h"

namespace zenko {

// Generous for a quality model on the CPU; a request waits no longer.
inline constexpr std::chrono::milliseconds kTorchCallLimit{60000};

class BoundedTorchModel final : public TorchModelInterface {
 public:
  // Takes `model` (not null), made by `bridge`, which is kept as long as the
  // model lives.
  BoundedTorchModel(TorchModelInterface* model, std::shared_ptr<IQuoTorchInterface> bridge,
                    std::chrono::milliseconds limit = kTorchCallLimit);
  BoundedTorchModel(const BoundedTorchModel&) = delete;
  BoundedTorchModel& operator=(const BoundedTorchModel&) = delete;

  // Releases the model (at once, or when its stuck call returns) and frees
  // this object.
  void release() override;
  // Each answers false, with nothing written, past the limit and ever after,
  // and for a call that throws; null texts or result answer false without a
  // call.
  bool isReady() override;
  bool load(const char16_t* modelPath, int device, const char* task, const char* scene) override;
  bool score(const char* imagePath, float* result) override;
  bool compare(const char* imagePath, const char* refPath, float* result) override;

 private:
  struct State;
  ~BoundedTorchModel() override;
  // The model's thread: runs the calls handed over until the owner lets go,
  // then releases the model and drops the bridge.
  static void serveCalls(const std::shared_ptr<State>& state);
  // The answer of `call` on the model's thread; false past the limit.
  bool run(std::function<bool(TorchModelInterface&)> call);
  // As run, for a call that writes a value: the value goes to `result` when
  // the call answers true.
  bool runForValue(std::function<bool(TorchModelInterface&, float*)> call, float* result);

  std::shared_ptr<State> state_;
  std::chrono::milliseconds limit_;
  std::thread worker_;
  bool abandoned_ = false;
};

}  // namespace zenko
