#pragma once
// OCRServ, the service of the OCR mode: register (1), OCR of a shared-memory
// image (2), stop (3) and the GPU list (7).
//
// This build answers register and stop. The warm-up probe behind register,
// the recognition of function 2 and the GPU list of function 7 are not part
// of it: register answers code -1 with a null content (nothing is cached, so
// every register probes again), and functions 2 and 7 give their failure
// reply {"code": -1, "content": null}.
#include "host/ipc/service_base.h"
#include "ocr/engine/quo_ocr.h"

namespace zenko {

class OCRServ final : public EngineService<IQuoOcr> {
 public:
  static constexpr int kRegisterFunction = 1;
  static constexpr int kOcrFunction = 2;
  static constexpr int kGpuListFunction = 7;

  // The engine is not owned.
  explicit OCRServ(IQuoOcr* engine) : EngineService(engine) {}

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  int probe(nlohmann::json& content) override;
};

}  // namespace zenko
