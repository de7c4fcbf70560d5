#pragma once
// One run of an image-to-image network at a fixed 512 x 512: the picture is
// padded to a square, scaled, mapped to [-1, 1], run, and turned back into
// an 8-bit picture with the padding cut off again.
#include <opencv2/core.hpp>

#include "nn/net.h"

namespace zenko {

inline constexpr int kSquareNetSide = 512;

// `in` is 8-bit BGR. The network takes its three planes in BGR order, or RGB
// with `swapRB`; its three output planes go into `out` in reverse order.
// `out` keeps the network's scale: a square picture gives the output's own
// size, a 1000 x 500 one the output cut to its middle half of rows. The
// CPU layers run on `threads` threads. 0 on success; nonzero when the run
// fails or the output does not have three planes.
int runSquareImageNet(nn::Net& net, const cv::Mat& in, cv::Mat* out, int threads, bool swapRB, const char* inName,
                      const char* outName);

// The steps of a run around the network.
// The 8-bit BGR `in` padded to its centred square (border pixels repeated)
// and scaled to 512 x 512, bilinear with pixel centres aligned, as the
// runtime's pixel resize scales. The square itself is never made: each
// output pixel reads the four pixels of `in` it would show, so a long thin
// picture costs no more than its own pixels.
cv::Mat scaledSquare(const cv::Mat& in);
// The network input of the 8-bit BGR `in`: scaledSquare, mapped to [-1, 1].
nn::Mat squareNetInput(const cv::Mat& in, bool swapRB);
// The 8-bit picture of a three-plane network output (planes reversed) with
// the padding of an input of `inputSize` cut off at the output's scale.
cv::Mat squareNetPicture(const nn::Mat& output, cv::Size inputSize);

}  // namespace zenko
