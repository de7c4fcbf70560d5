#include "engine/quorix_parts.h"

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
#include "host/platform/dynamic_library.h"
#include "host/util/text_encoding.h"
#include "superres/realcugan/realcugan_main.h"
#include "superres/realesrgan/realesrgan_main.h"

namespace zenko {

QuorixParts quorixParts() {
  QuorixParts parts;
  parts.runImageModel = runImageModelJob;
  parts.runStyleModel = runStyleModelJob;
  parts.realCugan = [](const RealCuganArgs& a) {
    const UpscaleDriverOptions options(a.gpuIds, a.cpuThreads);
    return realcugan_main(options.argc(), options.argv(), wideToUtf8(a.modelPath.c_str()), a.gpuIds,
                          wideToUtf8(a.inPath.c_str()), wideToUtf8(a.outPath.c_str()), a.noise, a.scale, a.ttaMode);
  };
  parts.realEsrgan = [](const RealEsrganArgs& a) {
    const UpscaleDriverOptions options(a.gpuIds, a.cpuThreads);
    return realesrgan_main(options.argc(), options.argv(), wideToUtf8(a.inPath.c_str()),
                           wideToUtf8(a.outPath.c_str()), wideToUtf8(a.modelPath.c_str()),
                           wideToUtf8(a.modelName.c_str()), a.scale, a.gpuIds, a.ttaMode);
  };
  // One BRISQUE model per engine: loaded by its type-6 init, used by its scores.
  const auto brisque = std::make_shared<MyBrisque>();
  parts.loadBrisque = [brisque](const char* packPath) { return brisque->loadModel(packPath); };
  parts.brisqueScore = [brisque](const char* imagePath, double* score) { return brisque->score(imagePath, score); };
  parts.fullReferenceScore = [](const char* imagePath, const char* refPath, int code, double* score,
                                ImageCache& images, QualityCache& metrics) {
    return computeFullReferenceScore(imagePath, refPath, code, score, images, metrics);
  };
  parts.niqeScore = [](const char* imagePath, double* score) { return computeNiqeScore(imagePath, score); };
  parts.makeTorchBridge = torchBridgeBesideProgram;
  parts.loadConfiguration = loadConfiguration;
  parts.recognizeWithBridge = ChatOcrBridgeRequests(besideProgram(kChatOcrBridgeLibrary));
  parts.convertCajToPdf = [](const char16_t* archivePath, const char* readerFolder, const char* cajPath,
                             const char* pdfPath) {
    std::error_code error;  // an empty folder: no reader, no digest
    const std::filesystem::path reader = std::filesystem::absolute(readerFolder, error) / kCajReaderLibrary;
    return convertCajToPdf(readerFolder, cajPath, pdfPath, listedDigest(archivePath, reader));
  };
  return parts;
}

}  // namespace zenko
