#include "tests/ocr/service/fake_ocr.h"

#include <cstdarg>
#include <cwchar>
#include <stdexcept>

#include "ocr/service/image_loader.h"

namespace zenko::test {

TextRegion textLine(const std::string& text, std::vector<float> charScores, std::array<TextPoint, 4> box) {
  TextRegion region;
  region.text = text;
  region.charScores = std::move(charScores);
  region.box = box;
  return region;
}

void FakeOcr::script(std::vector<Script> scripts) {
  std::lock_guard hold(lock_);
  scripts_.assign(scripts.begin(), scripts.end());
}

void FakeOcr::openResultText(const char* folder, const char* name) {
  resultTexts.push_back(std::string(folder) + name + "-result.txt");
}

void FakeOcr::logWide(const wchar_t* format, ...) {
  wchar_t buffer[4096];
  va_list args;
  va_start(args, format);
  const int n = std::vswprintf(buffer, 4096, format, args);
  va_end(args);
  if (n > 0) log += std::string(buffer, buffer + n);  // the tests log ASCII only
}

OcrRunResult* FakeOcr::next() {
  Script script;
  {
    std::lock_guard hold(lock_);
    script = scripts_.front();
    if (scripts_.size() > 1) scripts_.pop_front();
  }
  if (script.outcome == Outcome::Throw) throw std::runtime_error("scripted engine failure");
  if (script.outcome == Outcome::Null) return nullptr;
  auto* result = new OcrRunResult;
  if (script.outcome == Outcome::Failed) result->status = kOcrFailed;
  result->regions = script.regions;
  for (const TextRegion& region : script.regions) result->text += region.text + "\n";
  ++outstanding_;
  return result;
}

OcrRunResult* FakeOcr::recognizePixels(const KestrelMat* image, int, int, float, float, float, bool, bool) {
  ++pixelCalls_;
  if (onPixels) onPixels(*image);
  return next();
}

OcrRunResult* FakeOcr::recognizeSource(const char* folder, const char* name, int, int, float, float, float, bool,
                                       bool) {
  lastSource = std::string(folder) + name;
  lastSourceImage = loadImageSource(lastSource);
  if (lastSourceImage.empty()) {
    auto* failed = new OcrRunResult;
    failed->status = -999;
    ++outstanding_;
    return failed;
  }
  return next();
}

void FakeOcr::freeResult(OcrRunResult* result) {
  if (result == nullptr) return;
  --outstanding_;
  delete result;
}

bool FakeOcr::gpuListJson(char** text) {
  if (!gpuList) return false;
  *text = gpuList->data();
  return true;
}

}  // namespace zenko::test
