#include "ocr/engine/pixel_record.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

namespace zenko {

cv::Mat toThreeChannels(const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U) return {};
  cv::Mat three;
  switch (image.channels()) {
    case 3:
      return image;
    case 4:
      cv::cvtColor(image, three, cv::COLOR_RGBA2RGB);  // drops the fourth, keeps the order
      return three;
    case 1:
      cv::cvtColor(image, three, cv::COLOR_GRAY2RGB);
      return three;
    default:
      return {};
  }
}

cv::Mat wrapPixelRecord(const KestrelMat* record) {
  if (record == nullptr || record->data == nullptr || record->width < 1 || record->height < 1) return {};
  if (record->type != CV_8UC1 && record->type != CV_8UC3 && record->type != CV_8UC4) return {};
  const long long rowBytes = static_cast<long long>(record->width) * CV_MAT_CN(record->type);
  const long long step = record->step == 0 ? rowBytes : record->step;
  if (step < rowBytes) return {};
  const cv::Mat pixels(record->height, record->width, record->type, record->data, static_cast<size_t>(step));
  return toThreeChannels(pixels);
}

std::shared_ptr<KestrelMat> copyToPixelRecord(const cv::Mat& image) {
  // A cut-out's last row ends before its step does; a continuous copy does not.
  const cv::Mat source = image.isContinuous() ? image : image.clone();
  auto record = std::make_shared<KestrelMat>(source.type(), source.cols, source.rows, nullptr,
                                             static_cast<std::int32_t>(source.step), true);
  if (source.rows > 0 && source.step > 0 && source.data != nullptr) {
    const size_t bytes = static_cast<size_t>(source.rows) * source.step;
    record->data = new std::uint8_t[bytes];
    std::memcpy(record->data, source.data, bytes);
  }
  return record;
}

}  // namespace zenko
