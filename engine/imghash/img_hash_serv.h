#pragma once
// ImgHashServ, the service of the image-feature mode: stop (3), register
// with a warm-up self-test (4), the feature of a shared-memory image (5) and
// the similarity of two features (6). Features travel as feature text
// (feature_text.h).
#include <string>

#include <nlohmann/json.hpp>

#include "engine/imghash/quo_img_hash.h"
#include "host/ipc/service_base.h"
#include "host/util/kestrel_mat.h"

namespace zenko {

class ImgHashServ final : public EngineService<IQuoImgHash> {
 public:
  static constexpr int kRegisterFunction = 4;
  static constexpr int kFeatureFunction = 5;
  static constexpr int kSimilarityFunction = 6;
  // A warm-up feature this similar to the built-in reference passes.
  static constexpr float kWarmUpThreshold = 0.99f;

  // The engine is not owned.
  explicit ImgHashServ(IQuoImgHash* engine) : EngineService(engine) {}

  // The feature of the built-in picture, twice (the second run timed, its
  // "probe_time" printed), compared with the built-in reference: `content`
  // gets "infer_time" and "similarity"; 100 when the similarity is above
  // 0.99, else -1. -1 with `content` null when the picture does not decode.
  int warmUp(nlohmann::json& content);

  // Function 5 into `reply`: -1 without "infer_time" when the image cannot
  // be read. Throws nlohmann::json errors on a malformed request.
  int featureOfSharedImage(const nlohmann::json& data, nlohmann::json& reply);

  // One timed feature of `image` under the service lock: "infer_time", and
  // "feature" with 100 when the engine gives one, else -1.
  int featureOfRecord(const KestrelMat& image, nlohmann::json& reply);

  // One line of the console test loop: the feature of the image file the
  // line names, printed as {"code": 100, "feature": ...}.
  void runConsoleTest(const std::string& path);

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  int probe(nlohmann::json& content) override { return warmUp(content); }

 private:
  // Function 6, without the service lock: 100 with "similarity", or -1 when
  // a text is no feature or the similarity is not a number.
  void answerSimilarity(const nlohmann::json& data, nlohmann::json& reply);
};

}  // namespace zenko
