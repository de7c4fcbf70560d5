#include "engine/quorix_parts.h"

#include "engine/bridges/caj_to_pdf.h"
#include "engine/bridges/chat_ocr_request.h"
#include "engine/configuration_archive.h"
#include "engine/quality/niqe_score.h"
#include "host/platform/dynamic_library.h"

namespace zenko {

QuorixParts quorixParts() {
  QuorixParts parts;
  parts.niqeScore = [](const char* imagePath, double* score) { return computeNiqeScore(imagePath, score); };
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
