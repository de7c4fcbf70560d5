#include "engine/engine_components.h"

#include <filesystem>
#include <memory>

#include "engine/bridges/caj_to_pdf.h"
#include "engine/bridges/chat_ocr_request.h"
#include "engine/bridges/my_quo_torch_wrap.h"
#include "engine/configuration_archive.h"
#include "engine/imagemodels/image_model_jobs.h"
#include "engine/quality/full_reference_score.h"
#include "engine/quality/my_brisque.h"
#include "engine/quality/niqe_score.h"
#include "engine/upscale_driver_options.h"
#include "host/ipc/reply_code.h"
#include "host/platform/dynamic_library.h"
#include "superres/realcugan/realcugan_main.h"
#include "superres/realesrgan/realesrgan_main.h"

namespace zenko {
namespace {

// The quality scorers answer 0 with the score written.
template <class Score>
std::optional<double> valueOrNothing(Score score) {
  double value = 0;
  if (score(&value) != 0) return std::nullopt;
  return value;
}

void addUpscalers(EngineComponents& components) {
  components.realCugan = [](const RealCuganArgs& a) {
    const UpscaleDriverOptions options(a.gpuIds, a.cpuThreads);
    return realcugan_main(options.argc(), options.argv(), a.modelPath, a.gpuIds, a.inPath, a.outPath, a.noise, a.scale,
                          a.ttaMode) == 0;
  };
  components.realEsrgan = [](const RealEsrganArgs& a) {
    const UpscaleDriverOptions options(a.gpuIds, a.cpuThreads);
    return realesrgan_main(options.argc(), options.argv(), a.inPath, a.outPath, a.modelPath, a.modelName, a.scale,
                           a.gpuIds, a.ttaMode) == 0;
  };
}

void addQualityScores(EngineComponents& components) {
  // One BRISQUE model per engine: loaded by its type-6 init, used by its scores.
  const auto brisque = std::make_shared<MyBrisque>();
  components.loadBrisque = [brisque](const std::string& packPath) { return brisque->loadModel(packPath.c_str()) == 0; };
  components.brisqueScore = [brisque](const std::string& imagePath) {
    return valueOrNothing([&](double* value) { return brisque->score(imagePath.c_str(), value); });
  };
  components.niqeScore = [](const std::string& imagePath) {
    return valueOrNothing([&](double* value) { return computeNiqeScore(imagePath.c_str(), value); });
  };
  components.fullReferenceScore = [](const std::string& imagePath, const std::string& refPath, int code,
                                     ImageCache& images, QualityCache& metrics) {
    return valueOrNothing([&](double* value) {
      return computeFullReferenceScore(imagePath.c_str(), refPath.c_str(), code, value, images, metrics);
    });
  };
}

void addBridges(EngineComponents& components) {
  components.makeTorchBridge = torchBridgeBesideProgram;
  components.recognizeWithBridge = [requests = ChatOcrBridgeRequests(besideProgram(kChatOcrBridgeLibrary))](
                                       const std::string& rootDir, const std::string& imagePath,
                                       nlohmann::json& reply) mutable {
    return requests(rootDir, imagePath, reply) == kReplySuccess;
  };
  components.convertCajToPdf = [](const std::string& archivePath, const std::string& readerFolder,
                                  const std::string& cajPath, const std::string& pdfPath) {
    std::error_code error;  // an empty folder: no reader, no digest
    const std::filesystem::path reader = std::filesystem::absolute(readerFolder, error) / kCajReaderLibrary;
    return convertCajToPdf(readerFolder.c_str(), cajPath.c_str(), pdfPath.c_str(), listedDigest(archivePath, reader)) ==
           0;
  };
}

}  // namespace

EngineComponents engineComponents() {
  EngineComponents components;
  components.runImageModel = runImageModelJob;
  components.runStyleModel = runStyleModelJob;
  addUpscalers(components);
  addQualityScores(components);
  components.loadConfiguration = loadConfiguration;
  addBridges(components);
  return components;
}

}  // namespace zenko
