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

enum Function : int {
  kImageModelFunction = 9,
  kStyleModelFunction = 10,
  kRealCuganFunction = 12,
  kRealEsrganFunction = 14,
  kScoreFunction = 17,
  kCompareFunction = 18,
  kChatOcrFunction = 19,
  kCajToPdfFunction = 20,
};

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

// As readPath, in the ANSI code page.
std::optional<std::string> readAcpPath(const json& data, const char* key) {
  const std::optional<std::u16string> path = readPath(data, key);
  if (!path) return std::nullopt;
  return wideToAcp(path->c_str());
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

void QuorixServ::dispatch(int func, const json& data, json& reply) {
  switch (func) {
    case 8:
    case 11:
    case 13:
      registerClient(data, reply);
      break;
    case 15:
    case 16:
      registerUncached(data, reply);
      break;
    case kImageModelFunction:
    case kStyleModelFunction:
    case kRealCuganFunction:
    case kRealEsrganFunction:
      runImageJob(func, data, reply);
      break;
    case kScoreFunction:
    case kCompareFunction:
      runQualityJob(data, reply);
      break;
    case kChatOcrFunction:
      recognizeWithBridge(data, reply);
      break;
    case kCajToPdfFunction:
      cajToPdf(data, reply);
      break;
    default:
      break;
  }
}

int QuorixServ::probe(json& content) {
  content = {{"infer_time", emptyIntervalMs()}, {"note", kRegisterNote}};
  return 100;
}

void QuorixServ::registerUncached(const json& data, json& reply) {
  addClientPid(data);
  reply["content"] = {{"infer_time", emptyIntervalMs()}};
  reply["version"] = kRegisterVersion;
  reply["code"] = 100;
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

void QuorixServ::runImageJob(int func, const json& data, json& reply) {
  const std::optional<std::u16string> in = readPath(data, "imgfile");
  const std::optional<std::u16string> out = readPath(data, "rstfile");
  IQuoQuorix& engine = *this->engine();
  std::function<int()> job;
  switch (func) {
    case kImageModelFunction:
      job = [&] { return engine.runImageModel(in->c_str(), out->c_str()); };
      break;
    case kStyleModelFunction: {
      const int styleId = readInt(data, "uniqueid");
      job = [&, styleId] { return engine.runStyleModel(in->c_str(), styleId, out->c_str()); };
      break;
    }
    case kRealCuganFunction: {
      const int scale = readInt(data, "upscale");
      const bool denoise = data.at("denoise").get<bool>();
      job = [&, scale, denoise] { return engine.runRealCugan(in->c_str(), scale, denoise, out->c_str()); };
      break;
    }
    default: {
      const int scale = readInt(data, "upscale");
      const std::u16string model = readWide(data, "model");
      job = [&, scale, model] { return engine.runRealEsrgan(in->c_str(), scale, model.c_str(), out->c_str()); };
      break;
    }
  }
  runTimed(reply, true, [&] { return in && out ? job() : kEngineFailure; });
}

void QuorixServ::runQualityJob(const json& data, json& reply) {
  const int code = readInt(data, "quoalg");
  const std::optional<std::u16string> image = readPath(data, "imgfile");
  const std::optional<std::u16string> reference =
      data.contains("refimgfile") ? readPath(data, "refimgfile") : std::u16string();
  IQuoQuorix& engine = *this->engine();
  runTimed(reply, true, [&] {
    float value = 0;
    int result = kEngineFailure;
    const bool named = image && reference;  // a refused path fails like an unreadable file
    if (isScoreCode(code)) {
      if (named) result = engine.scoreImage(code, image->c_str(), &value);
    } else if (isCompareCode(code)) {
      if (named) result = engine.compareImages(code, image->c_str(), reference->c_str(), &value);
    } else {
      return kEngineFailure;  // no "result" for a code outside the table
    }
    reply["result"] = value;
    return result;
  });
}

void QuorixServ::recognizeWithBridge(const json& data, json& reply) {
  const std::optional<std::string> image = readAcpPath(data, "imgfile");
  runTimed(reply, false, [&] {
    if (!image) {
      reply["result"] = false;
      return kEngineFailure;
    }
    const std::string rootDir = wideToAcp(engine()->rootPath());
    return parts_.recognizeWithBridge(rootDir, *image, reply) == kEngineSuccess ? kEngineSuccess : kEngineFailure;
  });
  // The component's text is the one part of a reply without a bound of its
  // own: a reply too large for a frame would close the connection unanswered.
  if (toWireText(reply).size() > PipeFrame::kMaxLength) {
    reply.erase("json");
    reply.erase("jsonstr");
    reply["result"] = false;
    reply["code"] = kEngineFailure;
  }
}

void QuorixServ::cajToPdf(const json& data, json& reply) {
  const std::optional<std::string> caj = readAcpPath(data, "cajpath");
  const std::optional<std::string> pdf = readAcpPath(data, "pdfpath");
  runTimed(reply, false, [&] {
    const std::string readerFolder = wideToAcp(engine()->rootPath());
    const bool converted = caj && pdf &&
                           parts_.convertCajToPdf(engine()->modelPath(), readerFolder.c_str(), caj->c_str(),
                                                  pdf->c_str()) == 0;
    reply["result"] = converted;
    return converted ? kEngineSuccess : kEngineFailure;
  });
}

}  // namespace zenko
