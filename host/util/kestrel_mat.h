#pragma once
// The engines' pixel record: an image in OpenCV's type encoding (depth in the
// low 3 bits, channel count minus 1 in the next 9 bits), rows `step` bytes
// apart, top row first.
#include <cstdint>
#include <utility>

namespace zenko {

struct KestrelMat {
  std::int32_t type = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t* data = nullptr;
  // Bytes from one row to the next; in a record handed to an engine, 0 means
  // the rows follow each other without gaps.
  std::int32_t step = 0;
  // True when `data` came from new[] for this record and is freed with it.
  bool ownsData = false;

  KestrelMat() = default;
  KestrelMat(std::int32_t type_, std::int32_t width_, std::int32_t height_, std::uint8_t* data_, std::int32_t step_,
             bool ownsData_)
      : type(type_), width(width_), height(height_), data(data_), step(step_), ownsData(ownsData_) {}
  ~KestrelMat() { release(); }

  KestrelMat(KestrelMat&& other) noexcept { *this = std::move(other); }
  KestrelMat& operator=(KestrelMat&& other) noexcept {
    if (this != &other) {
      release();
      type = other.type;
      width = other.width;
      height = other.height;
      step = other.step;
      data = std::exchange(other.data, nullptr);
      ownsData = std::exchange(other.ownsData, false);
    }
    return *this;
  }
  // Copying would free owned pixels twice.
  KestrelMat(const KestrelMat&) = delete;
  KestrelMat& operator=(const KestrelMat&) = delete;

  // Frees the pixels when the record owns them and forgets the pointer.
  void release() {
    if (ownsData) delete[] data;
    data = nullptr;
    ownsData = false;
  }
};

}  // namespace zenko
