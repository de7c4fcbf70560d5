#include "ocr/service/ocr_last_error.h"

#include "ocr/service/ocr_reply.h"

namespace zenko {
namespace {

OcrLastError& record() {
  static OcrLastError last;
  return last;
}

}  // namespace

void setLastOcrError(int code, const std::string& message) { record() = {code, message}; }

void clearLastOcrError() { record() = {}; }

const OcrLastError& lastOcrError() { return record(); }

std::string quotedMessage(const char* prefix, const std::string& text) {
  return std::string(prefix) + "\"" + text + "\"";
}

void replyLastOcrError(nlohmann::json& reply) {
  const OcrLastError& last = lastOcrError();
  if (last.code != kOcrNoError) {
    replyOcrMessage(last.code, last.message, reply);
  } else {
    replyOcrMessage(kUnknownError, "An unknown error has occurred.", reply);
  }
}

}  // namespace zenko
