#pragma once
// Image files decoded to 8-bit B, G, R pixels, as cv::imdecode with
// cv::IMREAD_COLOR gives them (grey expanded, alpha dropped, 16 bits cut to
// 8, EXIF orientation applied, the first page of a TIFF), without loading
// OpenCV's image codecs for the common formats: JPEG, PNG, TIFF and WebP go
// to their own libraries. Anything else, and any file those decoders give up
// on, goes to OpenCV's codecs (opencv_codecs.h), so every file reads as it
// would there.
#include <cstddef>

#include <opencv2/core.hpp>

namespace zenko {

// Empty when the bytes are no image OpenCV could read either.
cv::Mat decodeColorImage(const unsigned char* bytes, std::size_t size);

}  // namespace zenko
