#pragma once
// ImgHashServ, the service of the image-feature mode: stop (3), register
// (4), the feature of a shared-memory image (5) and the similarity of two
// features (6).
//
// This build answers register and stop. The warm-up probe behind register
// and the features are not part of it: register answers code -1 with a null
// content (nothing is cached, so every register probes again), function 5
// gives its failure reply {"code": -1}, and function 6, which has no failure
// reply, is answered as an unknown function (null).
#include <string>

#include "engine/imghash/quo_img_hash.h"
#include "host/ipc/service_base.h"

namespace zenko {

class ImgHashServ final : public EngineService<IQuoImgHash> {
 public:
  static constexpr int kRegisterFunction = 4;
  static constexpr int kFeatureFunction = 5;

  // The engine is not owned.
  explicit ImgHashServ(IQuoImgHash* engine) : EngineService(engine) {}

  // One line of the console test loop. Not part of this build: the line is
  // passed over.
  void runConsoleTest(const std::string& line);

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  int probe(nlohmann::json& content) override;
};

}  // namespace zenko
