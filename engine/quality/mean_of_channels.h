#pragma once
// One number from a metric's per-channel values.
#include <opencv2/core/types.hpp>

namespace zenko {

// values[0] for one channel; otherwise the first three values summed and
// divided by the channel count.
inline double meanOfChannels(const cv::Scalar& values, int channels) {
  if (channels == 1) return values[0];
  return (values[0] + values[1] + values[2]) / channels;
}

}  // namespace zenko
