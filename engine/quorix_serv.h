#pragma once
// QuorixServ, the service of the engine mode: stop (3), register with a
// cached note (8, 11, 13) and without a cache (15, 16), and the engine's
// jobs (9, 10, 12, 14, 17 to 20).
//
// This build answers register and stop; the jobs are not part of it and are
// answered as unknown functions (null).
#include <string>

#include "engine/quo_quorix.h"
#include "host/ipc/service_base.h"

namespace zenko {

class QuorixServ final : public EngineService<IQuoQuorix> {
 public:
  static constexpr const char* kRegisterNote =
      "Don't know whether inference successfully, only trying. Hardware and memory requirements are high, "
      "and not crash indicates success.";

  // The engine is not owned.
  explicit QuorixServ(IQuoQuorix* engine) : EngineService(engine) {}

  // One line of the console test loop. Not part of this build: the line is
  // passed over.
  void runConsoleTest(const std::string& line);

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  // The note; no engine call, so a register never proves that a model loads.
  int probe(nlohmann::json& content) override;

 private:
  void registerUncached(const nlohmann::json& data, nlohmann::json& reply);
};

}  // namespace zenko
