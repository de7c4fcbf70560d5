#pragma once
// What every service of the process shares: the call entry that prints the
// "ServCallback" line and turns any exception into the error reply, the
// stop function, the register convention with its cached first probe, the
// registered client ids and the service lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/ipc/reply_code.h"
#include "host/ipc/rmt_call_callback.h"

namespace zenko {

class ServiceBase : public IRmtCallPipeCallback {
 public:
  static constexpr int kStopFunction = 3;
  static constexpr int kRegisterVersion = 5;
  static constexpr const char* kExceptionMessage = "runProcess C++ exception";

  // Stop is answered here; every other function goes to dispatch().
  // Always returns true.
  bool OnCall(int func, const nlohmann::json& data, nlohmann::json& reply) final;

  bool stopRequested() const { return stopRequested_; }
  // The registered client process ids, in order of registration, copied
  // under the service lock.
  std::vector<std::uint32_t> clientPids() const;

 protected:
  ServiceBase() = default;

  // A function id the service does not know leaves the reply null. JSON
  // access errors may escape: OnCall turns them into the error reply.
  virtual void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) = 0;

  // The service's probe for its first register call: fills `content` and
  // gives the code. A probe that leaves `content` null is not cached.
  virtual int probe(nlohmann::json& content) = 0;

  // The register convention: records "pid", answers "version" 5 and the
  // cached probe, probing (under the service lock) only while no probe has
  // given a content.
  void registerClient(const nlohmann::json& data, nlohmann::json& reply);

  // Records the "pid" of `data` (a number read as unsigned 32-bit) under the
  // service lock; throws when there is none, so the caller gets the error
  // reply.
  void addClientPid(const nlohmann::json& data);

  // Held around every engine call; the thread that holds it may take it
  // again (a probe's own engine calls do).
  std::recursive_mutex& serviceLock() const { return lock_; }

 private:
  std::atomic<bool> stopRequested_{false};
  mutable std::recursive_mutex lock_;
  nlohmann::json cachedProbe_;
  int cachedCode_ = 0;
  std::vector<std::uint32_t> clientPids_;
};

// A service over one engine; the engine is not owned.
template <class Engine>
class EngineService : public ServiceBase {
 protected:
  explicit EngineService(Engine* engine) : engine_(engine) {}
  Engine* engine() const { return engine_; }

 private:
  Engine* engine_;
};

}  // namespace zenko
