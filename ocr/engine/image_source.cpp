#include "ocr/engine/image_source.h"

#include <atomic>

namespace zenko {
namespace {

std::atomic<ImageSourceLoader> gLoader{nullptr};

}  // namespace

void setImageSourceLoader(ImageSourceLoader loader) { gLoader.store(loader); }

cv::Mat loadImageFromSource(const std::string& source) {
  const ImageSourceLoader loader = gLoader.load();
  return loader != nullptr ? loader(source) : cv::Mat();
}

}  // namespace zenko
