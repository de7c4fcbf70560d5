#pragma once
// Reads the image file at a wide path as 8-bit BGR.
#include <opencv2/core.hpp>

namespace zenko {

// Read through readImageFile (host/image/image_file.h): a regular file within
// the byte and pixel bounds. False, with "cv::imread %s failed" on standard
// error, when nothing can be read. A null path reads as the empty path.
bool readImageWide(const char16_t* path, cv::Mat* out);

}  // namespace zenko
