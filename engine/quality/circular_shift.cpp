#include "engine/quality/circular_shift.h"

#include <cstring>

namespace zenko {

namespace {

int wrap(int amount, int length) { return ((amount % length) + length) % length; }

}  // namespace

void circularShift(cv::Mat& matrix, int dx, int dy) {
  if (matrix.empty() || matrix.total() == 1) return;
  dx = wrap(dx, matrix.cols);
  dy = wrap(dy, matrix.rows);
  if (dx == 0 && dy == 0) return;
  const cv::Mat source = matrix.clone();
  const std::size_t element = matrix.elemSize();
  const std::size_t head = (matrix.cols - dx) * element;  // bytes that move right by dx
  const std::size_t tail = dx * element;                  // bytes that wrap to the front
  for (int i = 0; i < matrix.rows; ++i) {
    const uchar* from = source.ptr(i);
    uchar* to = matrix.ptr((i + dy) % matrix.rows);
    std::memcpy(to + tail, from, head);
    std::memcpy(to, from + head, tail);
  }
}

}  // namespace zenko
