#pragma once
// Between the engines' pixel record and OpenCV images.
#include <memory>

#include <opencv2/core.hpp>

#include "host/util/kestrel_mat.h"

namespace zenko {

// The record's pixels wrapped without a copy: 8-bit images of 1, 3 or 4
// channels. Empty, reading no byte, for a null record or pointer, any other
// type, a size below 1 or a row step smaller than a row (a step of 0 means
// rows without gaps).
cv::Mat wrapPixelRecord(const KestrelMat* record);

// An 8-bit image of 1, 3 or 4 channels as 3 channels in the same order (a
// fourth channel dropped, grey repeated) inside a white border of `padding`
// pixels, made in one allocation; the image itself when it has 3 channels
// and there is no border. Empty for any other image.
cv::Mat paddedThreeChannels(const cv::Mat& image, int padding);

// A record owning a copy of the image's rows, one after another.
std::shared_ptr<KestrelMat> copyToPixelRecord(const cv::Mat& image);

}  // namespace zenko
