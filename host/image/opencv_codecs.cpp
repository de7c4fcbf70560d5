#include "host/image/opencv_codecs.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "host/image/opencv_codecs_module.h"
#include "host/platform/dynamic_library.h"

namespace zenko::cvcodecs {
namespace {

std::atomic<const ModuleCalls*> calls{nullptr};

// Beside the program, where the build puts it next to zenkoserv; else where
// the build made it (for the build's other programs: tests, tools).
const ModuleCalls* load() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const std::filesystem::path& path :
         {besideProgram(kModuleFile), std::filesystem::path(ZENKO_CVCODECS_MODULE)}) {
      std::error_code ec;
      if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
      DynamicLibrary module(path);
      const auto* table = module.function<const ModuleCalls*>(kModuleSymbol);
      if (table == nullptr) continue;
      module.keepLoaded();  // for the rest of the process: images it decoded may still be in use
      calls = table;
      return;
    }
    std::fprintf(stderr, "cannot load %s: OpenCV's image codecs are not available\n", kModuleFile);
  });
  return calls;
}

}  // namespace

cv::Mat imread(const std::string& path, int flags) {
  const ModuleCalls* c = load();
  return c != nullptr ? c->imread(path, flags) : cv::Mat();
}

cv::Mat imdecode(cv::InputArray bytes, int flags) {
  const ModuleCalls* c = load();
  return c != nullptr ? c->imdecode(bytes, flags) : cv::Mat();
}

void imdecode(cv::InputArray bytes, int flags, cv::Mat* image) {
  const ModuleCalls* c = load();
  if (c != nullptr) {
    c->imdecodeInto(bytes, flags, image);
  } else {
    image->release();
  }
}

bool imwrite(const std::string& path, cv::InputArray image, const std::vector<int>& params) {
  const ModuleCalls* c = load();
  return c != nullptr && c->imwrite(path, image, params);
}

bool imencode(const std::string& extension, cv::InputArray image, std::vector<unsigned char>& bytes,
              const std::vector<int>& params) {
  const ModuleCalls* c = load();
  return c != nullptr && c->imencode(extension, image, bytes, params);
}

bool loaded() { return calls.load() != nullptr; }

}  // namespace zenko::cvcodecs
