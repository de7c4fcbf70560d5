#pragma once
// Between the engines' pixel record and OpenCV images.
#include <memory>

#include <opencv2/core.hpp>

#include "host/util/kestrel_mat.h"

namespace zenko {

// The record's pixels as an 8-bit, 3-channel image: 3-channel pixels are
// wrapped without a copy, 4-channel ones copied without their fourth
// channel, 1-channel ones copied into three. Empty, reading no byte, for a
// null record or pointer, any other type, a size below 1 or a row step
// smaller than a row (a step of 0 means rows without gaps).
cv::Mat wrapPixelRecord(const KestrelMat* record);

// Any 8-bit image of 1, 3 or 4 channels as 3 channels in the same order (the
// image itself when it has three); empty for anything else.
cv::Mat toThreeChannels(const cv::Mat& image);

// A record owning a copy of the image's rows (with its row step).
std::shared_ptr<KestrelMat> copyToPixelRecord(const cv::Mat& image);

}  // namespace zenko
