#include "engine/imghash/img_hash_serv.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/imghash/feature_text.h"
#include "engine/imghash/warmup_feature.h"
#include "host/ipc/shared_image_reader.h"
#include "host/util/clock.h"
#include "host/util/text_encoding.h"
#include "host/warmup/warmup_image.h"

namespace zenko {

using nlohmann::json;

namespace {

std::shared_ptr<QuoImageFeature> featureOfText(const json& data, const char* key) {
  return parseFeatureHex(data.at(key).get<std::string>());
}

}  // namespace

void ImgHashServ::dispatch(int func, const json& data, json& reply) {
  switch (func) {
    case kRegisterFunction:
      registerClient(data, reply);
      break;
    case kFeatureFunction:
      reply["code"] = featureOfSharedImage(data, reply);
      break;
    case kSimilarityFunction:
      answerSimilarity(data, reply);
      break;
    default:  // not a function of this service: the null reply
      break;
  }
}

int ImgHashServ::warmUp(json& content) {
  const std::optional<WarmUpPixels> pixels = decodeWarmUpImage();
  if (!pixels) return kReplyFailure;
  const KestrelMat image = pixels->record();

  content = json::object();
  featureOfRecord(image, content);
  const double start = nowMs();
  const int code = featureOfRecord(image, content);
  std::printf("probe_time = %d\n", static_cast<int>(static_cast<std::int64_t>(nowMs() - start)));
  if (code != kReplySuccess) return code;

  QuoImageFeature reference;
  std::memcpy(reference.data(), kWarmUpFeature, kFeatureBytes);
  const std::shared_ptr<QuoImageFeature> computed = parseFeatureHex(content.at("feature").get<std::string>());
  content.erase("feature");
  const float similarity = engine()->similarity(reference.data(), computed->data());
  content["similarity"] = similarity;
  // Written so that a NaN (a zero feature) fails too.
  return similarity > kWarmUpThreshold ? kReplySuccess : kReplyFailure;
}

int ImgHashServ::featureOfSharedImage(const json& data, json& reply) {
  const std::optional<ServImageMat> record = readSharedImage(data);
  if (!record) return kReplyFailure;
  return featureOfRecord(record->mat(), reply);
}

int ImgHashServ::featureOfRecord(const KestrelMat& image, json& reply) {
  float feature[IQuoImgHash::kFeatureLength] = {};
  bool computed = false;
  double elapsed = 0;
  {
    std::lock_guard hold(serviceLock());
    const double start = nowMs();
    computed = engine()->featureOfPixels(&image, feature);
    elapsed = nowMs() - start;
  }
  reply["infer_time"] = elapsed;
  if (!computed) return kReplyFailure;
  reply["feature"] = formatFeatureHex(feature);
  return kReplySuccess;
}

void ImgHashServ::answerSimilarity(const json& data, json& reply) {
  const std::shared_ptr<QuoImageFeature> first = featureOfText(data, "feat1");
  const std::shared_ptr<QuoImageFeature> second = featureOfText(data, "feat2");
  const float similarity = first && second ? engine()->similarity(first->data(), second->data()) : NAN;
  if (!std::isfinite(similarity)) {
    reply["code"] = kReplyFailure;
    return;
  }
  reply["code"] = kReplySuccess;
  reply["similarity"] = similarity;
}

void ImgHashServ::runConsoleTest(const std::string& path) {
  std::printf("%s\n\n", path.c_str());
  float feature[IQuoImgHash::kFeatureLength] = {};
  if (!engine()->featureOfFile(path.c_str(), feature)) return;
  const json reply = {{"code", kReplySuccess}, {"feature", formatFeatureHex(feature)}};
  std::printf("%s\n", utf8ToAcp(reply.dump().c_str()).c_str());
}

}  // namespace zenko
