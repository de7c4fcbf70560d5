#include "ocr/engine/ocr_log.h"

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

OcrLog::~OcrLog() {
  if (resultText_ != nullptr) std::fclose(resultText_);
}

void OcrLog::openResultText(const char* folder, const char* name) {
  const std::string path = std::string(folder != nullptr ? folder : "") + (name != nullptr ? name : "") + "-result.txt";
  std::printf("resultTxtPath(%s)\n", path.c_str());
  if (resultText_ != nullptr) std::fclose(resultText_);
  resultText_ = std::fopen(path.c_str(), "we");
}

void OcrLog::write(const char* text) {
  if (console_) std::printf("%s", text);
  if (resultText_ != nullptr) std::fprintf(resultText_, "%s", text);
}

void OcrLog::writeNarrow(const char* format, std::va_list args) {
  if (!console_ && resultText_ == nullptr) return;
  std::vector<char> buffer(kLogBufferSize);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  write(buffer.data());
}

void OcrLog::writeWide(const wchar_t* format, std::va_list args) {
  if (!console_ && resultText_ == nullptr) return;
  std::vector<wchar_t> buffer(kLogBufferSize);
  if (std::vswprintf(buffer.data(), buffer.size(), format, args) < 0) buffer[0] = L'\0';
  write(wideToUtf8(toUtf16(buffer.data()).c_str()).c_str());
}

}  // namespace zenko
