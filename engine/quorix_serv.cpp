#include "engine/quorix_serv.h"

#include <malloc.h>

#include <mutex>
#include <optional>
#include <stdexcept>

#include "engine/memory_report.h"
#include "host/ipc/json_number.h"
#include "host/ipc/pipe_frame.h"
#include "host/ipc/rmt_call_msg_proc.h"
#include "host/util/clock.h"
#include "host/util/text_encoding.h"

namespace zenko {

using nlohmann::json;

namespace {

// Two readings of the clock back to back: what a register call "infers".
double emptyIntervalMs() {
  const double start = nowMs();
  return nowMs() - start;
}

// The request's text under `key` (UTF-8), as wide text.
std::u16string readWide(const json& data, const char* key) {
  return utf8ToWide(data.at(key).get<std::string>().c_str());
}

// The request's path under `key` (UTF-8), as wide text; none for a text
// holding a NUL, which every call taking a narrow path would cut short,
// naming another file.
std::optional<std::u16string> readPath(const json& data, const char* key) {
  const std::string text = data.at(key).get<std::string>();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return utf8ToWide(text.c_str());
}

// As readPath, in UTF-8: the text passed through the wide form, which
// replaces each malformed sequence.
std::optional<std::string> readUtf8Path(const json& data, const char* key) {
  const std::optional<std::u16string> path = readPath(data, key);
  if (!path) return std::nullopt;
  return wideToUtf8(path->c_str());
}

int readInt(const json& data, const char* key) {
  const std::optional<std::int32_t> value = jsonToInt32(data.at(key));
  if (!value) throw std::invalid_argument(std::string("\"") + key + "\" is not a 32-bit number");
  return *value;
}

bool isScoreCode(int code) { return code == kBrisqueScore || code == kNiqeScore || code == kTorchScore; }

bool isCompareCode(int code) {
  return code == kGmsdCompare || code == kSsimCompare || code == kPsnrCompare || code == kTorchCompare;
}

}  // namespace

const std::map<int, QuorixServ::Handler>& QuorixServ::handlers() {
  static const std::map<int, Handler> table = {
      {kRegisterFunction, &QuorixServ::registerClient},
      {kSecondRegisterFunction, &QuorixServ::registerClient},
      {kThirdRegisterFunction, &QuorixServ::registerClient},
      {kUncachedRegisterFunction, &QuorixServ::registerUncached},
      {kSecondUncachedRegisterFunction, &QuorixServ::registerUncached},
      {kImageModelFunction, &QuorixServ::runImageModel},
      {kStyleModelFunction, &QuorixServ::runStyleModel},
      {kRealCuganFunction, &QuorixServ::runRealCugan},
      {kRealEsrganFunction, &QuorixServ::runRealEsrgan},
      {kScoreFunction, &QuorixServ::runQualityJob},
      {kCompareFunction, &QuorixServ::runQualityJob},
      {kChatOcrFunction, &QuorixServ::recognizeWithBridge},
      {kCajToPdfFunction, &QuorixServ::cajToPdf},
  };
  return table;
}

void QuorixServ::dispatch(int func, const json& data, json& reply) {
  const auto handler = handlers().find(func);
  if (handler == handlers().end()) return;  // not a function of this service: the null reply
  (this->*handler->second)(data, reply);
}

int QuorixServ::probe(json& content) {
  content = {{"infer_time", emptyIntervalMs()}, {"note", kRegisterNote}};
  return kReplySuccess;
}

void QuorixServ::registerUncached(const json& data, json& reply) {
  addClientPid(data);
  reply["content"] = {{"infer_time", emptyIntervalMs()}};
  reply["version"] = kRegisterVersion;
  reply["code"] = kReplySuccess;
}

void QuorixServ::runTimed(json& reply, bool reportMemory, const std::function<int()>& job) {
  std::lock_guard hold(serviceLock());
  const double start = nowMs();
  // However the job ends: one that throws still reports its time and the
  // memory, and then gets the error reply.
  const auto report = [&] {
    reply["infer_time"] = nowMs() - start;
    if (!reportMemory) return;
    // Each connection's thread allocates from a heap of its own, which keeps
    // a large job's pages after they are freed: give them back.
    malloc_trim(0);
    addMemoryReport(reply);
  };
  try {
    reply["code"] = job();
  } catch (...) {
    report();
    throw;
  }
  report();
}

QuorixServ::ImagePaths QuorixServ::readImagePaths(const json& data) {
  ImagePaths paths;
  paths.in = readPath(data, "imgfile");
  paths.out = readPath(data, "rstfile");
  return paths;
}

void QuorixServ::runImageJob(const ImagePaths& paths, json& reply, const std::function<int()>& job) {
  runTimed(reply, true, [&] { return paths.in && paths.out ? job() : kReplyFailure; });
}

void QuorixServ::runImageModel(const json& data, json& reply) {
  const ImagePaths paths = readImagePaths(data);
  runImageJob(paths, reply, [&] { return engine()->runImageModel(paths.in->c_str(), paths.out->c_str()); });
}

void QuorixServ::runStyleModel(const json& data, json& reply) {
  const ImagePaths paths = readImagePaths(data);
  const int styleId = readInt(data, "uniqueid");
  runImageJob(paths, reply, [&] { return engine()->runStyleModel(paths.in->c_str(), styleId, paths.out->c_str()); });
}

void QuorixServ::runRealCugan(const json& data, json& reply) {
  const ImagePaths paths = readImagePaths(data);
  const int scale = readInt(data, "upscale");
  const bool denoise = data.at("denoise").get<bool>();
  runImageJob(paths, reply,
              [&] { return engine()->runRealCugan(paths.in->c_str(), scale, denoise, paths.out->c_str()); });
}

void QuorixServ::runRealEsrgan(const json& data, json& reply) {
  const ImagePaths paths = readImagePaths(data);
  const int scale = readInt(data, "upscale");
  const std::u16string model = readWide(data, "model");
  runImageJob(paths, reply,
              [&] { return engine()->runRealEsrgan(paths.in->c_str(), scale, model.c_str(), paths.out->c_str()); });
}

void QuorixServ::runQualityJob(const json& data, json& reply) {
  const int code = readInt(data, "quoalg");
  const std::optional<std::u16string> image = readPath(data, "imgfile");
  const std::optional<std::u16string> reference =
      data.contains("refimgfile") ? readPath(data, "refimgfile") : std::u16string();
  IQuoQuorix& engine = *this->engine();
  runTimed(reply, true, [&] {
    float value = 0;
    int result = kReplyFailure;
    const bool named = image && reference;  // a refused path fails like an unreadable file
    if (isScoreCode(code)) {
      if (named) result = engine.scoreImage(code, image->c_str(), &value);
    } else if (isCompareCode(code)) {
      if (named) result = engine.compareImages(code, image->c_str(), reference->c_str(), &value);
    } else {
      return kReplyFailure;  // no "result" for a code outside the table
    }
    reply["result"] = value;
    return result;
  });
}

void QuorixServ::recognizeWithBridge(const json& data, json& reply) {
  const std::optional<std::string> image = readUtf8Path(data, "imgfile");
  runTimed(reply, false, [&] {
    if (!image) {
      reply["result"] = false;
      return kReplyFailure;
    }
    const std::string rootDir = wideToUtf8(engine()->rootPath());
    return components_.recognizeWithBridge(rootDir, *image, reply) ? kReplySuccess : kReplyFailure;
  });
  // The component's text is the one part of a reply without a bound of its
  // own: a reply too large for a frame would close the connection unanswered.
  if (toWireText(reply).size() > PipeFrame::kMaxLength) {
    reply.erase("json");
    reply.erase("jsonstr");
    reply["result"] = false;
    reply["code"] = kReplyFailure;
  }
}

void QuorixServ::cajToPdf(const json& data, json& reply) {
  const std::optional<std::string> caj = readUtf8Path(data, "cajpath");
  const std::optional<std::string> pdf = readUtf8Path(data, "pdfpath");
  runTimed(reply, false, [&] {
    const std::string readerFolder = wideToUtf8(engine()->rootPath());
    const bool converted =
        caj && pdf && components_.convertCajToPdf(wideToUtf8(engine()->modelPath()), readerFolder, *caj, *pdf);
    reply["result"] = converted;
    return converted ? kReplySuccess : kReplyFailure;
  });
}

}  // namespace zenko
