#pragma once
// The console front end's last error: the loading routines record it, the
// console prints it. Process-wide and unlocked: only the main thread's
// console uses it.
#include <string>

#include "host/ipc/reply_code.h"

namespace zenko {

// The code of an empty record; the recorded codes are the console's
// loading errors of reply_code.h.
inline constexpr int kOcrNoError = 0;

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
