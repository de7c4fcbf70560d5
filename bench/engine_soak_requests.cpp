#include "bench/engine_soak_requests.h"

#include <opencv2/core.hpp>

#include "host/ipc/rmt_call_msg_proc.h"
#include "host/ipc/service_base.h"

namespace zenko::bench {

using nlohmann::json;

namespace {

constexpr int kImageFeatures = 1;
constexpr int kFailure = -1;
constexpr int kEngineNormalKinds = 11;
// Made-up client ids: above the kernel's largest pid (2^22), never alive.
constexpr std::uint32_t kMadeUpPids = 5000000;
const int kRegisterFunctions[] = {8, 11, 13, 15, 16};

SoakRequest make(int func, const json& data, Expect expect, int code, bool hostile, const char* kind) {
  return {toWireText({{"func", func}, {"data", data}}), expect, code, hostile, func >= 9 && func <= 20, kind};
}

std::string outputOf(const SoakFiles& files, const SoakConnection& connection, const char* extension) {
  return (files.outputs / ("c" + std::to_string(connection.index) + extension)).string();
}

// The image job that engine `type` runs, reading `in` and writing `out`;
// function 9 for the types without an image job.
json imageJob(int type, int& func, const std::string& in, const std::string& out, std::uint32_t serial) {
  json data = {{"imgfile", in}, {"rstfile", out}};
  switch (type) {
    case 3:
      func = 10;
      data["uniqueid"] = 6;
      break;
    case 4:
      func = 12;
      data["upscale"] = serial % 2 == 0 ? 2 : 3;
      data["denoise"] = serial % 4 >= 2;
      break;
    case 5:
      func = 14;
      data["upscale"] = 2;
      data["model"] = "realesr-animevideov3";
      break;
    default:
      func = 9;
      break;
  }
  return data;
}

// Whether engine `type`'s pack holds the network of its job `data`: the
// Real-CUGAN pack has scale 2 without denoising only.
bool packHolds(int type, const json& data) {
  return type >= 2 && type <= 5 && (type != 4 || (data["upscale"] == 2 && data["denoise"] == false));
}

SoakRequest engineRequest(int type, int kind, const SoakFiles& files, const SoakConnection& connection,
                          std::uint32_t serial) {
  const std::string out = outputOf(files, connection, ".png");
  int func = 9;
  switch (kind) {
    case 0:
      return make(kRegisterFunctions[serial % 5], {{"pid", kMadeUpPids + serial}}, Expect::Register, 100, false,
                  "register");
    case 1: {
      const json data = imageJob(type, func, files.picture, out, serial);
      return make(func, data, Expect::Code, packHolds(type, data) ? 100 : kFailure, false, "image job");
    }
    case 2:
      return make(17, {{"quoalg", 17}, {"imgfile", files.picture}}, Expect::Code, 100, false, "NIQE");
    case 3:
      return make(17, {{"quoalg", 16}, {"imgfile", files.picture}}, Expect::Code, type == 6 ? 100 : kFailure, false,
                  "BRISQUE");
    case 4:
      return make(
          18,
          {{"quoalg", 32 + static_cast<int>(serial % 3)}, {"imgfile", files.picture}, {"refimgfile", files.reference}},
          Expect::Code, 100, false, "GMSD, SSIM or PSNR");
    case 5:
      // No type here holds a PyTorch model: the type-8 service has none.
      return make(17,
                  {{"quoalg", serial % 2 == 0 ? 18 : 35}, {"imgfile", files.picture}, {"refimgfile", files.reference}},
                  Expect::Code, kFailure, false, "PyTorch score");
    case 6:
      return make(17, {{"quoalg", 99}, {"imgfile", files.picture}}, Expect::Code, kFailure, false, "unknown metric");
    case 7:
      return make(19, {{"imgfile", files.picture}}, Expect::Code, kFailure, false, "chat OCR");
    case 8:
      return make(20,
                  {{"cajpath", (files.folder / "a.caj").string()}, {"pdfpath", outputOf(files, connection, ".pdf")}},
                  Expect::Code, kFailure, false, "CAJ to PDF");
    case 9: {
      const json data = imageJob(type == 4 ? 5 : 4, func, files.picture, out, serial);
      return make(func, data, Expect::Code, kFailure, false, "another type's job");
    }
    default: {
      // What leaves a large heap behind: the type's job, or a score where there is none.
      const json data = imageJob(type, func, files.large, out, serial);
      if (!packHolds(type, data)) {
        return make(17, {{"quoalg", 17}, {"imgfile", files.large}}, Expect::Code, 100, false,
                    "NIQE of a large picture");
      }
      return make(func, data, Expect::Code, 100, false, "job on a large picture");
    }
  }
}

SoakRequest hostileEngineRequest(int type, int kind, const SoakFiles& files, const SoakConnection& connection,
                                 std::uint32_t serial) {
  const std::string out = outputOf(files, connection, ".png");
  const std::string hostileFiles[] = {files.fifo, files.zero, files.huge};
  int func = 9;
  switch (kind) {
    case 0:
    case 1:
    case 2: {
      const json data = imageJob(type, func, hostileFiles[kind], out, serial);
      return make(func, data, Expect::Code, kFailure, true, "job on a FIFO, /dev/zero or huge picture");
    }
    case 3: {
      const json data = imageJob(type, func, files.picture + std::string("\0.png", 5), out, serial);
      return make(func, data, Expect::Code, kFailure, true, "job on a path with a NUL");
    }
    case 4: {
      // Functions 9 and 10 only: an upscaler told so would write over its input.
      json data = imageJob(type == 3 ? 3 : 2, func, files.picture, files.picture, serial);
      return make(func, data, Expect::Code, kFailure, true, "rstfile equal to imgfile");
    }
    case 5:
      return make(17, {{"quoalg", 16 + static_cast<int>(serial % 2)}, {"imgfile", hostileFiles[serial % 3]}},
                  Expect::Code, kFailure, true, "score of a FIFO, /dev/zero or huge picture");
    case 6:
      return {std::string(100000, '['), Expect::Null, 0, true, false, "deep JSON"};
    case 7:
      return {"{not json", Expect::Null, 0, true, false, "no JSON"};
    case 8:
      return {R"({"func": 17, "data": [1]})", Expect::Error, kFailure, true, false, "data not an object"};
    default:
      return make(17, {{"quoalg", 17}, {"imgfile", files.picture}}, Expect::NoReply, 0, true, "vanished peer");
  }
}

SoakRequest featureRequest(int kind, const SoakConnection& connection, std::uint32_t serial) {
  const json shared = sharedPicture(connection.shareId);
  switch (kind) {
    case 0:
      return make(4, {{"pid", kMadeUpPids + serial}}, Expect::Register, 100, false, "register");
    case 1:
      return make(5, shared, Expect::Code, 100, false, "feature");
    case 2:
      return make(6, {{"feat1", connection.feature}, {"feat2", connection.feature}}, Expect::Code, 100, false,
                  "similarity");
    case 3:
      return make(17, {{"quoalg", 17}, {"imgfile", "x.png"}}, Expect::Null, 0, false, "an engine function");
    case 4: {
      json missing = shared;
      missing["shareid"] = connection.shareId + "-missing";
      return make(5, missing, Expect::Code, kFailure, true, "feature of a missing block");
    }
    case 5:
      return make(6, {{"feat1", connection.feature}, {"feat2", connection.feature.substr(2)}}, Expect::Code, kFailure,
                  true, "similarity of a cut feature");
    case 6:
      return {std::string(100000, '['), Expect::Null, 0, true, false, "deep JSON"};
    case 7:
      return {"{not json", Expect::Null, 0, true, false, "no JSON"};
    default:
      return make(5, shared, Expect::NoReply, 0, true, "vanished peer");
  }
}

}  // namespace

json sharedPicture(const std::string& shareId) {
  return {{"cvtype", CV_8UC3},
          {"width", kSoakPictureWidth},
          {"height", kSoakPictureHeight},
          {"step", kSoakPictureWidth * 3},
          {"shareid", shareId}};
}

int normalKinds(int type) { return type == kImageFeatures ? 4 : kEngineNormalKinds; }
int hostileKinds(int type) { return type == kImageFeatures ? 5 : 10; }

SoakRequest makeRequest(int type, int kind, const SoakFiles& files, const SoakConnection& connection,
                        std::uint32_t serial) {
  if (type == kImageFeatures) return featureRequest(kind, connection, serial);
  return kind < kEngineNormalKinds ? engineRequest(type, kind, files, connection, serial)
                                   : hostileEngineRequest(type, kind - kEngineNormalKinds, files, connection, serial);
}

bool replyMatches(const SoakRequest& request, const std::string& reply) {
  const json parsed = json::parse(reply, nullptr, false);
  switch (request.expect) {
    case Expect::Null:
      return parsed.is_null();
    case Expect::Register:
      return parsed.is_object() && parsed.value("code", 0) == 100 && parsed.value("version", 0) == 5;
    case Expect::Code:
      return parsed.is_object() && parsed.contains("code") && parsed["code"] == request.code &&
             (!request.timed || (parsed.contains("infer_time") && parsed["infer_time"].is_number()));
    case Expect::Error:
      return parsed.is_object() && parsed.value("code", 0) == kFailure && parsed.contains("error") &&
             parsed["error"].is_object() && parsed["error"].value("msg", "") == ServiceBase::kExceptionMessage;
    default:
      return false;
  }
}

}  // namespace zenko::bench
