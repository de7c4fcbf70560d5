#include "engine/imagemodels/read_input_image.h"

#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "host/image/image_file.h"

namespace zenko {

bool readInputImage(const std::string& path, cv::Mat* out) {
  *out = readImageFile(path, cv::IMREAD_COLOR);
  if (!out->empty()) return true;
  std::fprintf(stderr, "cv::imread %s failed\n", path.c_str());
  return false;
}

}  // namespace zenko
