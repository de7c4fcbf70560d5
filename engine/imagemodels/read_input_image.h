#pragma once
// Reads the input image of an image or style model as 8-bit BGR.
#include <string>

#include <opencv2/core.hpp>

namespace zenko {

// Read through readImageFile (host/image/image_file.h): a regular file within
// the byte and pixel bounds. False, with "cv::imread %s failed" on standard
// error, when nothing can be read. `path` is UTF-8.
bool readInputImage(const std::string& path, cv::Mat* out);

}  // namespace zenko
