#pragma once
// The size limit applied to every image before a quality score: larger
// images are shrunk, which bounds the per-pixel cost of the scores.
#include <opencv2/core/mat.hpp>

namespace zenko {

// Images of more than this many pixels (the area of 4096 x 2160) are shrunk.
inline constexpr int kQualityPixelLimit = 8847360;

// Shrinks, in place and bicubic, an image of more than kQualityPixelLimit
// pixels: the scale starts at 1 and is multiplied by 0.99 (kept in single
// precision) until the scaled area is at most the limit; each side is then
// its scaled length rounded half away from zero.
void downscaleLarge(cv::Mat& image);

}  // namespace zenko
