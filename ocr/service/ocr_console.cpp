#include "ocr/service/ocr_console.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>

#include "host/util/text_encoding.h"
#include "ocr/models/ocr_options.h"
#include "ocr/service/image_loader.h"
#include "ocr/service/ocr_last_error.h"
#include "ocr/service/ocr_reply.h"

namespace zenko {

using nlohmann::json;

namespace {

std::string acpToUtf8(const std::string& text) { return wideToUtf8(acpToWide(text.c_str()).c_str()); }

}  // namespace

void ocrFileToConsole(IQuoOcr& engine, const std::string& path) {
  // The image loader records its own errors; none may be left from before.
  clearLastOcrError();
  const std::size_t cut = path.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const OcrOptions& options = OcrOptions::instance();
  if (options.ensureLogger) engine.openResultText(folder.c_str(), name.c_str());

  const std::string folderUtf8 = acpToUtf8(folder);
  const std::string nameUtf8 = acpToUtf8(name);
  OcrResultPtr result(nullptr, OcrResultRelease{&engine});
  try {
    result.reset(engine.recognizeSource(folderUtf8.c_str(), nameUtf8.c_str(), options.padding, options.maxSideLen,
                                        options.boxScoreThresh, options.boxThresh, options.unClipRatio, options.doAngle,
                                        options.mostAngle));
  } catch (const std::exception& error) {
    // A library's exception ends this request only; with no error recorded
    // the reply is the unknown-error code.
    std::fprintf(stderr, "%s\n", error.what());
  }
  json reply;
  // A failed run records nothing either: the same unknown-error reply.
  if (!result || result->status != 0) {
    replyLastOcrError(reply);
    return;
  }
  logResultText(engine, *result);
  finishOcrReply(writeOcrRegions(*result, reply), acpToUtf8(path), reply);
}

bool imagePathFromJson(std::string& line) {
  clearLastOcrError();
  const std::string input = line;
  try {
    const json request = json::parse(line);
    const auto member = request.find("imagePath");
    if (member != request.end()) {
      line = member->is_string() ? member->get<std::string>() : member->dump();
      return true;
    }
  } catch (const json::exception&) {
    setLastOcrError(kJsonLoadFailed, quotedMessage("Failed to load the string into JSON. Input: ", input));
    line.clear();
    return false;
  }
  setLastOcrError(kJsonNoImagePath, quotedMessage("No 'imagePath' element in the JSON string. Input: ", input));
  line.clear();
  return false;
}

void ocrConsoleLine(IQuoOcr& engine, const std::string& line) {
  // The conversions below end at a NUL, so a path holding one is refused
  // before it could name another file.
  std::string text = line.find('\0') == std::string::npos ? acpToUtf8(line) : line;
  const bool isJson = text.size() > 2 && text.front() == '{' && text.back() == '}';
  if ((isJson && !imagePathFromJson(text)) || !checkUsablePath(text)) {
    json reply;
    replyLastOcrError(reply);
    return;
  }
  ocrFileToConsole(engine, utf8ToAcp(text.c_str()));
}

}  // namespace zenko
