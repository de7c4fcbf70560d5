#include "engine/imagemodels/square_image_net.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace zenko {
namespace {

constexpr float kHalfRange = 127.5f;

// The padding that centres a picture in its square.
struct SquarePadding {
  int side, top, left;
};

SquarePadding squarePadding(cv::Size size) {
  const int side = std::max(size.width, size.height);
  return {side, (side - size.height) / 2, (side - size.width) / 2};
}

// [start, end) of the part of an output span `length` that shows the
// picture's `extent` pixels from `offset` of the square's `side`.
cv::Range unpadded(int offset, int extent, int side, int length) {
  const auto at = [&](int position) {
    return static_cast<int>(std::round(static_cast<double>(position) / side * length));
  };
  return {at(offset), at(offset + extent)};
}

}  // namespace

nn::Mat squareNetInput(const cv::Mat& in, bool swapRB) {
  const SquarePadding pad = squarePadding(in.size());
  cv::Mat square = in;
  if (in.cols != in.rows) {
    cv::copyMakeBorder(in, square, pad.top, pad.side - in.rows - pad.top, pad.left, pad.side - in.cols - pad.left,
                       cv::BORDER_REPLICATE);
  }
  nn::Mat input = nn::Mat::from_pixels_resize(square.data, swapRB ? nn::Mat::PIXEL_BGR2RGB : nn::Mat::PIXEL_BGR,
                                              square.cols, square.rows, static_cast<int>(square.step),
                                              kSquareNetSide, kSquareNetSide);
  const float mean[3] = {kHalfRange, kHalfRange, kHalfRange};
  const float norm[3] = {1 / kHalfRange, 1 / kHalfRange, 1 / kHalfRange};
  input.substract_mean_normalize(mean, norm);
  return input;
}

cv::Mat squareNetPicture(const nn::Mat& output, cv::Size inputSize) {
  cv::Mat planes[3];
  for (int p = 0; p < 3; ++p) {
    planes[2 - p] = cv::Mat(output.h, output.w, CV_32FC1, const_cast<float*>(static_cast<const float*>(output.channel(p))));
  }
  cv::Mat picture;
  cv::merge(planes, 3, picture);
  picture.convertTo(picture, CV_8UC3, kHalfRange, kHalfRange);

  // The padding is cut off at the output's own scale.
  const SquarePadding pad = squarePadding(inputSize);
  if (inputSize.width > inputSize.height) {
    return picture.rowRange(unpadded(pad.top, inputSize.height, pad.side, picture.rows)).clone();
  }
  if (inputSize.height > inputSize.width) {
    return picture.colRange(unpadded(pad.left, inputSize.width, pad.side, picture.cols)).clone();
  }
  return picture;
}

int runSquareImageNet(nn::Net& net, const cv::Mat& in, cv::Mat* out, int threads, bool swapRB, const char* inName,
                      const char* outName) {
  nn::Extractor extractor = net.create_extractor();
  extractor.set_num_threads(threads);
  nn::Mat output;
  if (extractor.input(inName, squareNetInput(in, swapRB)) != 0 || extractor.extract(outName, output, 0) != 0 ||
      output.c != 3) {
    return -1;
  }
  *out = squareNetPicture(output, in.size());
  return 0;
}

}  // namespace zenko
