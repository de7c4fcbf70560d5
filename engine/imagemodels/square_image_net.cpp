#include "engine/imagemodels/square_image_net.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Where the output pixels along one axis sample the padded square: its two
// positions on either side, clamped into the picture (which is what
// repeating the border pixels gives), and the weight of the second.
struct Tap {
  int first, second;
  float weight;
};

// Bilinear taps of `length` outputs over a square `side` long, pixel
// centres aligned, for a picture `extent` long placed at `offset`.
std::vector<Tap> squareTaps(int extent, int offset, int side, int length) {
  const auto inPicture = [&](int position) { return std::clamp(position - offset, 0, extent - 1); };
  const double scale = static_cast<double>(side) / length;
  std::vector<Tap> taps(static_cast<std::size_t>(length));
  for (int i = 0; i < length; i++) {
    const double at = std::max((i + 0.5) * scale - 0.5, 0.0);
    int first = static_cast<int>(std::floor(at));
    float weight = static_cast<float>(at - first);
    if (first >= side - 1) first = side - 1, weight = 0.f;
    taps[static_cast<std::size_t>(i)] = {inPicture(first), inPicture(std::min(first + 1, side - 1)), weight};
  }
  return taps;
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

cv::Mat scaledSquare(const cv::Mat& in) {
  const SquarePadding pad = squarePadding(in.size());
  const std::vector<Tap> xs = squareTaps(in.cols, pad.left, pad.side, kSquareNetSide);
  const std::vector<Tap> ys = squareTaps(in.rows, pad.top, pad.side, kSquareNetSide);
  cv::Mat scaled(kSquareNetSide, kSquareNetSide, CV_8UC3);
  for (int y = 0; y < kSquareNetSide; y++) {
    const Tap& ty = ys[static_cast<std::size_t>(y)];
    const unsigned char* upper = in.ptr<unsigned char>(ty.first);
    const unsigned char* lower = in.ptr<unsigned char>(ty.second);
    unsigned char* out = scaled.ptr<unsigned char>(y);
    for (const Tap& tx : xs) {
      for (int k = 0; k < 3; k++, out++) {
        const float top = upper[tx.first * 3 + k] * (1.f - tx.weight) + upper[tx.second * 3 + k] * tx.weight;
        const float bottom = lower[tx.first * 3 + k] * (1.f - tx.weight) + lower[tx.second * 3 + k] * tx.weight;
        const float value = top * (1.f - ty.weight) + bottom * ty.weight;
        *out = static_cast<unsigned char>(std::clamp(static_cast<int>(value + 0.5f), 0, 255));
      }
    }
  }
  return scaled;
}

nn::Mat squareNetInput(const cv::Mat& in, bool swapRB) {
  const cv::Mat square = scaledSquare(in);
  nn::Mat input = nn::Mat::from_pixels(square.data, swapRB ? nn::Mat::PIXEL_BGR2RGB : nn::Mat::PIXEL_BGR, square.cols,
                                       square.rows, static_cast<int>(square.step));
  const float mean[3] = {kHalfRange, kHalfRange, kHalfRange};
  const float norm[3] = {1 / kHalfRange, 1 / kHalfRange, 1 / kHalfRange};
  input.substract_mean_normalize(mean, norm);
  return input;
}

cv::Mat squareNetPicture(const nn::Mat& output, cv::Size inputSize) {
  cv::Mat planes[3];
  for (int p = 0; p < 3; ++p) {
    planes[2 - p] =
        cv::Mat(output.h, output.w, CV_32FC1, const_cast<float*>(static_cast<const float*>(output.channel(p))));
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
