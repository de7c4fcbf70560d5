#pragma once
// A small service over a fake engine, standing in for the real services.
#include <atomic>
#include <functional>
#include <mutex>

#include "host/ipc/service_base.h"

namespace zenko::test {

struct FakeEngine {
  std::atomic<int> probes{0};
};

class TestService : public EngineService<FakeEngine> {
 public:
  static constexpr int kRegister = 1;
  static constexpr int kRegisterUncached = 15;  // records the pid, never cached
  static constexpr int kReadMember = 20;        // writes "version", then reads data["x"] as int
  static constexpr int kEcho = 21;              // answers {"code": 100, "content": data["text"]}

  explicit TestService(FakeEngine* engine) : EngineService(engine) {}

  // What the probe does after counting itself; by default a fixed content.
  std::function<int(nlohmann::json&)> probeBody = [](nlohmann::json& content) {
    content = {{"note", "warm"}};
    return kReplySuccess;
  };

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override {
    switch (func) {
      case kRegister:
        registerClient(data, reply);
        break;
      case kRegisterUncached:
        addClientPid(data);
        reply["version"] = kRegisterVersion;
        reply["code"] = kReplySuccess;
        break;
      case kReadMember:
        reply["version"] = kRegisterVersion;
        reply["content"] = data.at("x").get<int>();
        break;
      case kEcho:
        reply["code"] = kReplySuccess;
        reply["content"] = data.at("text");
        break;
      default:
        break;
    }
  }

  int probe(nlohmann::json& content) override {
    // The probe's own engine calls take the lock again on this thread.
    std::lock_guard hold(serviceLock());
    engine()->probes++;
    return probeBody(content);
  }
};

}  // namespace zenko::test
