#include "ocr/service/ocr_last_error.h"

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

}  // namespace zenko
