// The engine's console harness: what the parent application reaches, run on
// files named on standard input, one function per engine type.
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_list_benchmark.h"
#include "engine/quorix_serv.h"
#include "engine/score_named_copy.h"
#include "host/util/file_util.h"
#include "host/util/text_encoding.h"

namespace zenko {

using nlohmann::json;

namespace {

std::string utf8(const std::u16string& text) { return wideToUtf8(text.c_str()); }

// The full path of a typed line, as the service's requests carry it (UTF-8).
std::string requestPath(const std::string& line) { return utf8(acpToWide(fullPath(line).c_str())); }

// One line of the harness.
struct HarnessLine {
  IQuoQuorix& engine;
  const std::string& line;     // as typed, in the ANSI code page
  const std::u16string& path;  // the line as wide text
  json& summary;
  // The service's own handler of a function.
  std::function<void(int func, const json& data, json& reply)> serve;
};

using TypeHarness = void (*)(const HarnessLine&);

// The metric of a list benchmark.
ListMetric scoreWith(IQuoQuorix& engine, int code) {
  return [&engine, code](const std::string& image, const std::string&, float* value) {
    return engine.scoreImage(code, utf8ToWide(image.c_str()).c_str(), value);
  };
}

ListMetric compareWith(IQuoQuorix& engine, int code) {
  return [&engine, code](const std::string& image, const std::string& reference, float* value) {
    return engine.compareImages(code, utf8ToWide(image.c_str()).c_str(), utf8ToWide(reference.c_str()).c_str(), value);
  };
}

// Runs `benchmarks` over the list file the line names, when it names one.
void benchmarkList(const HarnessLine& h, const std::function<void(const ImageList&)>& benchmarks) {
  if (!isJsonPath(h.line)) return;
  const std::optional<ImageList> list = readImageList(utf8(acpToWide(h.line.c_str())));
  if (!list) {
    std::printf("%s is not a list of image groups\n", h.line.c_str());
    return;
  }
  benchmarks(*list);
}

void configurationArchive(const HarnessLine& h) {
  if (!h.line.ends_with(".caj")) {
    h.serve(QuorixServ::kChatOcrFunction, {{"imgfile", requestPath(h.line)}}, h.summary);
    return;
  }
  const std::string pdf = h.line + ".pdf";
  std::remove(pdf.c_str());
  h.serve(QuorixServ::kCajToPdfFunction, {{"cajpath", requestPath(h.line)}, {"pdfpath", requestPath(pdf)}}, h.summary);
}

void metricsOnly(const HarnessLine& h) {
  if (isJsonPath(h.line)) {
    benchmarkList(h, [&](const ImageList& list) {
      runListBenchmark(list, "niqe\n", scoreWith(h.engine, kNiqeScore));
      runListBenchmark(list, "gmsd\n", compareWith(h.engine, kGmsdCompare));
      runListBenchmark(list, "ssim\n", compareWith(h.engine, kSsimCompare));
      runListBenchmark(list, "psnr\n", compareWith(h.engine, kPsnrCompare));
    });
    return;
  }
  float score = 0;
  h.summary["code"] = h.engine.scoreImage(kNiqeScore, h.path.c_str(), &score);
  h.summary["result"] = score;
  float psnr = 0;
  h.summary["code_psnr"] = h.engine.compareImages(kPsnrCompare, h.path.c_str(), h.path.c_str(), &psnr);
  h.summary["result_psnr"] = psnr;
}

void brisquePack(const HarnessLine& h) {
  benchmarkList(h, [&](const ImageList& list) {
    runListBenchmark(list, "brisque\n", scoreWith(h.engine, kBrisqueScore), [](const std::string& image, float score) {
      copyImageNamedByScore(utf8ToWide(image.c_str()).c_str(), score);
    });
  });
}

void torchBridge(const HarnessLine& h) {
  benchmarkList(
      h, [&](const ImageList& list) { runListBenchmark(list, "CenseoQoE\n", scoreWith(h.engine, kTorchScore)); });
}

void imageModelPack(const HarnessLine& h) {
  const std::u16string out = h.path + u".face.png";
  h.summary["rstfile"] = utf8(out);
  h.summary["code"] = h.engine.runImageModel(h.path.c_str(), out.c_str());
}

// One run of a model with its output's suffix and its code's key.
struct StyleRun {
  int styleId;
  const char16_t* suffix;
  const char* key;
};
constexpr StyleRun kStyleRuns[] = {{6, u".anime1xhc.png", "code1"},
                                   {7, u".anime2xts.png", "code2"},
                                   {8, u".anime3gqj.png", "code3"},
                                   {9, u".anime4jm.png", "code4"}};

struct CuganRun {
  int scale;
  bool denoise;
  const char16_t* suffix;
  const char* key;
};
constexpr CuganRun kCuganRuns[] = {{2, false, u".cugan2z0.png", "code2z0"},
                                   {2, true, u".cugan2z3.png", "code2z3"},
                                   {3, false, u".cugan3z0.png", "code3z0"},
                                   {3, true, u".cugan3z3.png", "code3z3"}};

struct EsrganRun {
  int scale;
  const char16_t* model;
  const char16_t* suffix;
  const char* key;
};
// The general model's pack, then the anime video model's.
constexpr EsrganRun kGeneralEsrganRuns[] = {{4, u"realesrgan-x4plus", u".esrgan4x.png", "code4"}};
constexpr EsrganRun kAnimeEsrganRuns[] = {{2, u"realesr-animevideov3", u".esrgan2.png", "code2"},
                                          {3, u"realesr-animevideov3", u".esrgan3.png", "code3"},
                                          {4, u"realesr-animevideov3", u".esrgan4.png", "code4"}};

void styleModelPack(const HarnessLine& h) {
  for (const StyleRun& run : kStyleRuns) {
    h.summary[run.key] = h.engine.runStyleModel(h.path.c_str(), run.styleId, (h.path + run.suffix).c_str());
  }
}

void realCuganPack(const HarnessLine& h) {
  for (const CuganRun& run : kCuganRuns) {
    h.summary[run.key] = h.engine.runRealCugan(h.path.c_str(), run.scale, run.denoise, (h.path + run.suffix).c_str());
  }
}

void realEsrganPack(const HarnessLine& h) {
  const bool general = std::u16string_view(h.engine.modelPath()).find(u"general") != std::u16string_view::npos;
  const std::span<const EsrganRun> runs = general ? std::span<const EsrganRun>(kGeneralEsrganRuns) : kAnimeEsrganRuns;
  for (const EsrganRun& run : runs) {
    h.summary[run.key] = h.engine.runRealEsrgan(h.path.c_str(), run.scale, run.model, (h.path + run.suffix).c_str());
  }
}

// The harness of each engine type; a type without one only prints the
// summary.
const std::map<int, TypeHarness> kHarnesses = {
    {kImageModelPack, imageModelPack}, {kStyleModelPack, styleModelPack},
    {kRealCuganPack, realCuganPack},   {kRealEsrganPack, realEsrganPack},
    {kBrisquePack, brisquePack},       {kMetricsOnly, metricsOnly},
    {kTorchBridge, torchBridge},       {kConfigurationArchive, configurationArchive},
};

}  // namespace

void QuorixServ::runConsoleTest(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  json summary = json::object();
  const std::u16string path = acpToWide(line.c_str());
  summary["imgfile"] = utf8(path);
  try {
    const auto harness = kHarnesses.find(engine()->modelType());
    if (harness != kHarnesses.end()) {
      harness->second({.engine = *engine(),
                       .line = line,
                       .path = path,
                       .summary = summary,
                       .serve = [this](int func, const json& data, json& reply) { dispatch(func, data, reply); }});
    }
  } catch (const std::exception&) {
    summary["error"] = {{"msg", kExceptionMessage}};
  }
  const std::string text = summary.dump(-1, ' ', false, json::error_handler_t::replace);
  std::printf("%s\n", utf8ToAcp(text.c_str()).c_str());
  std::fflush(stdout);
}

}  // namespace zenko
