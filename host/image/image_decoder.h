#pragma once
// Image files of the common formats (JPEG, PNG, TIFF and WebP) decoded by
// their own libraries to 8-bit B, G, R pixels, as cv::imdecode with
// cv::IMREAD_COLOR gives them (grey expanded, alpha dropped, 16 bits cut to
// 8, EXIF orientation applied, the first page of a TIFF), without loading
// OpenCV's image codecs. Anything else, and any file these decoders give up
// on, is for OpenCV's codecs (opencv_codecs.h), so every file reads as it
// would there.
#include <cstddef>

#include <opencv2/core.hpp>

namespace zenko {

// Empty when none of these decoders takes the bytes.
cv::Mat decodeColorImage(const unsigned char* bytes, std::size_t size);

// decodeColorImage, else cv::imdecode through OpenCV's codecs: empty when
// the bytes are no image OpenCV could read either.
cv::Mat decodeColorImageAnyFormat(const unsigned char* bytes, std::size_t size);

}  // namespace zenko
