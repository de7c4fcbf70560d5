#include "ocr/engine/ocr_lite.h"

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "host/util/text_encoding.h"

namespace zenko {
namespace {

constexpr std::size_t kLogBufferSize = 81920;

// wchar_t holds whole code points here; UTF-16 is what the text routines take.
std::u16string toUtf16(const wchar_t* text) {
  std::u16string out;
  for (; *text != L'\0'; ++text) {
    const auto c = static_cast<char32_t>(*text);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(u'\uFFFD');
    }
  }
  return out;
}

}  // namespace

OcrLite::~OcrLite() {
  if (resultText_ != nullptr) std::fclose(resultText_);
}

void OcrLite::setOutputFlags(bool consoleLog, bool dumpPartImages, bool writeResultImage) {
  consoleLog_ = consoleLog;
  dumpPartImages_ = dumpPartImages;
  writeResultImage_ = writeResultImage;
}

void OcrLite::openResultText(const char* folder, const char* name) {
  const std::string path = std::string(folder) + name + "-result.txt";
  std::printf("resultTxtPath(%s)\n", path.c_str());
  if (resultText_ != nullptr) std::fclose(resultText_);
  resultText_ = std::fopen(path.c_str(), "we");
  resultTextOpen_ = resultText_ != nullptr;
}

bool OcrLite::loadModels(const char*, const char*, const char*, const char*) { return false; }

void OcrLite::writeLog(const char* text) {
  if (consoleLog_) std::printf("%s", text);
  if (resultTextOpen_) std::fprintf(resultText_, "%s", text);
}

void OcrLite::logNarrow(const char* format, ...) {
  if (!consoleLog_ && !resultTextOpen_) return;
  std::vector<char> buffer(kLogBufferSize);
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  writeLog(buffer.data());
}

void OcrLite::logWide(const wchar_t* format, ...) {
  if (!consoleLog_ && !resultTextOpen_) return;
  std::vector<wchar_t> buffer(kLogBufferSize);
  va_list args;
  va_start(args, format);
  // Too long a text fails as a whole; the log then shows nothing.
  if (std::vswprintf(buffer.data(), buffer.size(), format, args) < 0) buffer[0] = L'\0';
  va_end(args);
  writeLog(wideToUtf8(toUtf16(buffer.data()).c_str()).c_str());
}

OcrRunResult* OcrLite::recognizePixels(const KestrelMat*, int, int, float, float, float, bool, bool) {
  return nullptr;
}

OcrRunResult* OcrLite::recognizeSource(const char*, const char*, int, int, float, float, float, bool, bool) {
  return nullptr;
}

bool OcrLite::gpuListJson(char**) { return false; }

}  // namespace zenko
