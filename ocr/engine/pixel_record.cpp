#include "ocr/engine/pixel_record.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

namespace zenko {

cv::Mat paddedThreeChannels(const cv::Mat& image, int padding) {
  if (image.empty() || image.depth() != CV_8U) return {};
  const int channels = image.channels();
  if (channels != 1 && channels != 3 && channels != 4) return {};
  if (channels == 3 && padding == 0) return image;
  cv::Mat padded(image.rows + 2 * padding, image.cols + 2 * padding, CV_8UC3);
  if (padding > 0) padded.setTo(cv::Scalar(255, 255, 255));
  cv::Mat inner = padded(cv::Rect(padding, padding, image.cols, image.rows));
  if (channels == 3) {
    image.copyTo(inner);
  } else {
    // Written into the border's middle: no full-size copy in between.
    cv::cvtColor(image, inner, channels == 4 ? cv::COLOR_RGBA2RGB : cv::COLOR_GRAY2RGB);
  }
  return padded;
}

cv::Mat wrapPixelRecord(const KestrelMat* record) {
  if (record == nullptr || record->data == nullptr || record->width < 1 || record->height < 1) return {};
  if (record->type != CV_8UC1 && record->type != CV_8UC3 && record->type != CV_8UC4) return {};
  const long long rowBytes = static_cast<long long>(record->width) * CV_MAT_CN(record->type);
  const long long step = record->step == 0 ? rowBytes : record->step;
  if (step < rowBytes) return {};
  return cv::Mat(record->height, record->width, record->type, record->data, static_cast<size_t>(step));
}

std::shared_ptr<KestrelMat> copyToPixelRecord(const cv::Mat& image) {
  // Rows are copied straight into the record, so a cut-out costs one copy.
  const size_t rowBytes = image.cols * image.elemSize();
  auto record = std::make_shared<KestrelMat>(image.type(), image.cols, image.rows, nullptr,
                                             static_cast<std::int32_t>(rowBytes), true);
  if (image.rows > 0 && rowBytes > 0 && image.data != nullptr) {
    record->data = new std::uint8_t[static_cast<size_t>(image.rows) * rowBytes];
    for (int y = 0; y < image.rows; ++y) std::memcpy(record->data + y * rowBytes, image.ptr(y), rowBytes);
  }
  return record;
}

}  // namespace zenko
