#pragma once
// The image a service request describes, checked against the bytes it is
// said to lie in before any engine sees it.
#include <cstddef>
#include <cstdint>

namespace zenko {

// OpenCV type code, sizes and row step as the request gives them, held in
// 64 bits so that no size product can overflow.
struct ImageRecord {
  std::int64_t cvtype = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t step = 0;
};

// Bytes per pixel of an OpenCV type code (depth in the low 3 bits, channels
// minus 1 in the next 9); 0 for a code outside that encoding.
std::size_t cvElemSize(std::int64_t cvtype);

// True when the record describes whole rows inside `payloadLength` bytes and
// fits the engines' 32-bit fields: a known type, 0 < width, height, step <=
// INT32_MAX, step >= width x bytes per pixel, step x height <= payloadLength.
bool imageRecordFits(const ImageRecord& record, std::size_t payloadLength);

}  // namespace zenko
