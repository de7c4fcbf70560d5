// The engine's console test: what the parent application reaches, run on
// files named on standard input.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image_list_bench.h"
#include "engine/quorix_serv.h"
#include "engine/score_named_copy.h"
#include "host/util/file_util.h"
#include "host/util/text_encoding.h"

namespace zenko {

using nlohmann::json;

namespace {

std::string utf8(const std::u16string& text) { return wideToUtf8(text.c_str()); }

// The metric of a list benchmark.
ListMetric scoreWith(IQuoQuorix& engine, int code) {
  return [&engine, code](const std::string& image, const std::string&, float* value) {
    return engine.scoreImage(code, utf8ToWide(image.c_str()).c_str(), value);
  };
}

ListMetric compareWith(IQuoQuorix& engine, int code) {
  return [&engine, code](const std::string& image, const std::string& reference, float* value) {
    return engine.compareImages(code, utf8ToWide(image.c_str()).c_str(), utf8ToWide(reference.c_str()).c_str(),
                                value);
  };
}

}  // namespace

void QuorixServ::runConsoleTest(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  json summary = json::object();
  const std::u16string path = acpToWide(line.c_str());
  summary["imgfile"] = utf8(path);
  try {
    consoleTestOfType(line, path, summary);
  } catch (const std::exception&) {
    summary["error"] = {{"msg", kExceptionMessage}};
  }
  const std::string text = summary.dump(-1, ' ', false, json::error_handler_t::replace);
  std::printf("%s\n", utf8ToAcp(text.c_str()).c_str());
  std::fflush(stdout);
}

void QuorixServ::consoleTestOfType(const std::string& line, const std::u16string& path, json& summary) {
  IQuoQuorix& engine = *this->engine();
  switch (engine.modelType()) {
    case kConfigurationArchive:
      if (line.ends_with(".caj")) {
        const std::string pdf = line + ".pdf";
        std::remove(pdf.c_str());
        cajToPdf({{"cajpath", utf8(acpToWide(fullPath(line).c_str()))},
                  {"pdfpath", utf8(acpToWide(fullPath(pdf).c_str()))}},
                 summary);
      } else {
        recognizeWithBridge({{"imgfile", utf8(acpToWide(fullPath(line).c_str()))}}, summary);
      }
      break;
    case kMetricsOnly:
      if (isJsonPath(line)) {
        consoleListBenchmarks(line);
      } else {
        float score = 0;
        summary["code"] = engine.scoreImage(kNiqeScore, path.c_str(), &score);
        summary["result"] = score;
        float psnr = 0;
        summary["code_psnr"] = engine.compareImages(kPsnrCompare, path.c_str(), path.c_str(), &psnr);
        summary["result_psnr"] = psnr;
      }
      break;
    case kBrisquePack:
    case kTorchBridge:
      if (isJsonPath(line)) consoleListBenchmarks(line);
      break;
    case kImageModelPack: {
      const std::u16string out = path + u".face.png";
      summary["rstfile"] = utf8(out);
      summary["code"] = engine.runImageModel(path.c_str(), out.c_str());
      break;
    }
    case kStyleModelPack: {
      const struct {
        int styleId;
        const char16_t* suffix;
        const char* key;
      } styles[] = {{6, u".anime1xhc.png", "code1"},
                    {7, u".anime2xts.png", "code2"},
                    {8, u".anime3gqj.png", "code3"},
                    {9, u".anime4jm.png", "code4"}};
      for (const auto& style : styles) {
        summary[style.key] = engine.runStyleModel(path.c_str(), style.styleId, (path + style.suffix).c_str());
      }
      break;
    }
    case kRealCuganPack: {
      const struct {
        int scale;
        bool denoise;
        const char16_t* suffix;
        const char* key;
      } runs[] = {{2, false, u".cugan2z0.png", "code2z0"},
                  {2, true, u".cugan2z3.png", "code2z3"},
                  {3, false, u".cugan3z0.png", "code3z0"},
                  {3, true, u".cugan3z3.png", "code3z3"}};
      for (const auto& run : runs) {
        summary[run.key] = engine.runRealCugan(path.c_str(), run.scale, run.denoise, (path + run.suffix).c_str());
      }
      break;
    }
    case kRealEsrganPack: {
      struct EsrganRun {
        int scale;
        const char16_t* model;
        const char16_t* suffix;
        const char* key;
      };
      const bool general = std::u16string_view(engine.modelPath()).find(u"general") != std::u16string_view::npos;
      const std::vector<EsrganRun> runs =
          general ? std::vector<EsrganRun>{{4, u"realesrgan-x4plus", u".esrgan4x.png", "code4"}}
                  : std::vector<EsrganRun>{{2, u"realesr-animevideov3", u".esrgan2.png", "code2"},
                                           {3, u"realesr-animevideov3", u".esrgan3.png", "code3"},
                                           {4, u"realesr-animevideov3", u".esrgan4.png", "code4"}};
      for (const EsrganRun& run : runs) {
        summary[run.key] = engine.runRealEsrgan(path.c_str(), run.scale, run.model, (path + run.suffix).c_str());
      }
      break;
    }
    default:
      break;
  }
}

void QuorixServ::consoleListBenchmarks(const std::string& line) {
  const std::optional<ImageList> list = readImageList(utf8(acpToWide(line.c_str())));
  if (!list) {
    std::printf("%s is not a list of image groups\n", line.c_str());
    return;
  }
  IQuoQuorix& engine = *this->engine();
  switch (engine.modelType()) {
    case kMetricsOnly:
      runListBenchmark(*list, "niqe\n", scoreWith(engine, kNiqeScore));
      runListBenchmark(*list, "gmsd\n", compareWith(engine, kGmsdCompare));
      runListBenchmark(*list, "ssim\n", compareWith(engine, kSsimCompare));
      runListBenchmark(*list, "psnr\n", compareWith(engine, kPsnrCompare));
      break;
    case kBrisquePack:
      runListBenchmark(*list, "brisque\n", scoreWith(engine, kBrisqueScore), [](const std::string& image, float score) {
        copyImageNamedByScore(utf8ToWide(image.c_str()).c_str(), score);
      });
      break;
    case kTorchBridge:
      runListBenchmark(*list, "CenseoQoE\n", scoreWith(engine, kTorchScore));
      break;
    default:
      break;
  }
}

}  // namespace zenko
