#pragma once
// OCRServ, the service of the OCR mode: register with a warm-up self-test
// (1), OCR of a shared-memory image (2), stop (3) and the GPU list (7).
#include <nlohmann/json.hpp>

#include "host/ipc/service_base.h"
#include "host/util/kestrel_mat.h"
#include "ocr/engine/quo_ocr.h"

namespace zenko {

class OCRServ final : public EngineService<IQuoOcr> {
 public:
  static constexpr int kRegisterFunction = 1;
  static constexpr int kOcrFunction = 2;
  static constexpr int kGpuListFunction = 7;

  // The engine is not owned.
  explicit OCRServ(IQuoOcr* engine) : EngineService(engine) {}

  // Recognises the built-in picture twice and checks that the second run
  // read one of the built-in words: 100 when it did, -1 when it read none
  // or no text at all (or the picture did not decode, leaving `content`
  // null), else the run's own code. `content` is the second run's reply.
  int warmUp(nlohmann::json& content);

  // Function 2: the image of a shared-memory request, recognised into
  // `content`; -1 with `content` left null when the image cannot be read.
  // Throws nlohmann::json::type_error on a malformed request.
  int recognizeSharedImage(const nlohmann::json& data, nlohmann::json& content);

  // One timed recognition of `image` (the engine call alone under the
  // service lock); fills and prints the reply. 100 or 101; -1 with `content`
  // left null when the engine gives no result.
  int recognizeRecord(const KestrelMat& image, nlohmann::json& content);

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  int probe(nlohmann::json& content) override { return warmUp(content); }

 private:
  void answerGpuList(nlohmann::json& reply);
};

}  // namespace zenko
