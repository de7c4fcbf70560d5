#include "ocr/service/ocr_serv.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "host/ipc/shared_image_reader.h"
#include "host/util/clock.h"
#include "host/util/text_encoding.h"
#include "host/warmup/warmup_image.h"
#include "ocr/models/ocr_options.h"
#include "ocr/service/ocr_reply.h"
#include "ocr/service/warmup_words.h"

namespace zenko {

using nlohmann::json;

namespace {

bool readsAWarmUpWord(const json& content) {
  for (const json& line : content.at("data")) {
    const std::u16string text = utf8ToWide(line.at("text").get<std::string>().c_str());
    for (std::u16string_view word : kWarmUpWords) {
      if (text.find(word) != std::u16string::npos) return true;
    }
  }
  return false;
}

}  // namespace

void OCRServ::dispatch(int func, const json& data, json& reply) {
  switch (func) {
    case kRegisterFunction:
      registerClient(data, reply);
      break;
    case kOcrFunction: {
      json content;
      const int code = recognizeSharedImage(data, content);
      reply["code"] = code;
      reply["content"] = std::move(content);
      break;
    }
    case kGpuListFunction:
      answerGpuList(reply);
      break;
    default:  // not a function of this service: the null reply
      break;
  }
}

int OCRServ::warmUp(json& content) {
  const std::optional<WarmUpPixels> pixels = decodeWarmUpImage();
  if (!pixels) return kReplyFailure;
  const KestrelMat image = pixels->record();

  recognizeRecord(image, content);
  content = nullptr;  // the second run's reply counts, or none
  const double start = nowMs();
  const int code = recognizeRecord(image, content);
  std::printf("probe_time = %d\n", static_cast<int>(static_cast<std::int64_t>(nowMs() - start)));

  if (code == kReplySuccess) return readsAWarmUpWord(content) ? kReplySuccess : kReplyFailure;
  if (code == kReplyNoText) return kReplyFailure;
  return code;
}

int OCRServ::recognizeSharedImage(const json& data, json& content) {
  const std::optional<ServImageMat> record = readSharedImage(data);
  if (!record) return kReplyFailure;
  return recognizeRecord(record->mat(), content);
}

int OCRServ::recognizeRecord(const KestrelMat& image, json& content) {
  const OcrOptions& options = OcrOptions::instance();
  IQuoOcr& ocr = *engine();
  OcrResultPtr result(nullptr, OcrResultRelease{&ocr});
  double elapsed = 0;
  {
    std::lock_guard hold(serviceLock());
    const double start = nowMs();
    result.reset(ocr.recognizePixels(&image, options.padding, options.maxSideLen, options.boxScoreThresh,
                                     options.boxThresh, options.unClipRatio, options.doAngle, options.mostAngle));
    elapsed = nowMs() - start;
  }
  if (!result || result->status == kOcrFailed) return kReplyFailure;
  content = json::object();
  content["detect_time"] = static_cast<std::int64_t>(elapsed);
  logResultText(ocr, *result);
  return finishOcrReply(writeOcrRegions(*result, content), "", content);
}

void OCRServ::answerGpuList(json& reply) {
  json content;
  bool listed = false;
  {
    std::lock_guard hold(serviceLock());
    char* text = nullptr;
    listed = engine()->gpuListJson(&text);
    if (listed) content = json::parse(text != nullptr ? text : "");
  }
  reply["code"] = listed ? kReplySuccess : kReplyFailure;
  reply["content"] = std::move(content);
}

}  // namespace zenko
