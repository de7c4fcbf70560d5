#include "host/ipc/image_record.h"

#include <limits>

namespace zenko {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kTypeCodes = 512 << 3;  // 512 channels x 8 depths

bool inInt32Range(std::int64_t v) { return v > 0 && v <= kInt32Max; }

}  // namespace

std::size_t cvElemSize(std::int64_t cvtype) {
  if (cvtype < 0 || cvtype >= kTypeCodes) return 0;
  // 8U, 8S, 16U, 16S, 32S, 32F, 64F, 16F
  static constexpr std::size_t kDepthBytes[8] = {1, 1, 2, 2, 4, 4, 8, 2};
  const auto channels = static_cast<std::size_t>(cvtype >> 3) + 1;
  return channels * kDepthBytes[cvtype & 7];
}

bool imageRecordFits(const ImageRecord& record, std::size_t payloadLength) {
  const std::size_t elemSize = cvElemSize(record.cvtype);
  if (elemSize == 0) return false;
  if (!inInt32Range(record.width) || !inInt32Range(record.height) || !inInt32Range(record.step)) {
    return false;
  }
  // Each factor is below 2^31 and elemSize at most 4096: no product overflows.
  const auto width = static_cast<std::uint64_t>(record.width);
  const auto height = static_cast<std::uint64_t>(record.height);
  const auto step = static_cast<std::uint64_t>(record.step);
  return step >= width * elemSize && step * height <= payloadLength;
}

}  // namespace zenko
