#include "engine/imagemodels/read_image_wide.h"

#include <cstdio>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "host/image/image_file.h"
#include "host/util/text_encoding.h"

namespace zenko {

bool readImageWide(const char16_t* path, cv::Mat* out) {
  const std::string file = wideToAcp(path != nullptr ? path : u"");
  *out = readImageFile(file, cv::IMREAD_COLOR);
  if (!out->empty()) return true;
  std::fprintf(stderr, "cv::imread %s failed\n", file.c_str());
  return false;
}

}  // namespace zenko
