#pragma once
// The console front end's last error: the loading routines record it, the
// console prints it. Process-wide and unlocked: only the main thread's
// console uses it.
#include <string>

namespace zenko {

enum OcrErrorCode : int {
  kOcrNoError = 0,
  kImagePathMissing = 200,
  kImagePathNotUtf16 = 201,
  kImageOpenFailed = 202,
  kImageDecodeFailed = 203,
  kJsonLoadFailed = 204,
  kJsonNoImagePath = 205,
  kClipboardOpenFailed = 210,
  kClipboardEmpty = 211,
  kClipboardFormatInvalid = 212,
  kClipboardDataFailed = 213,
  kClipboardFileCountInvalid = 214,
  kClipboardBitsFailed = 216,
  kClipboardChannelsInvalid = 217,
  kUnknownError = 299,
};

struct OcrLastError {
  int code = kOcrNoError;
  std::string message;  // UTF-8
};

void setLastOcrError(int code, const std::string& message);
void clearLastOcrError();
const OcrLastError& lastOcrError();

// A message that names a path or an input: `prefix` and the text between
// double quotes.
std::string quotedMessage(const char* prefix, const std::string& text);

}  // namespace zenko
