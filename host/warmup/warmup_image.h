#pragma once
// The picture both services warm up with: a 640 x 640 baseline JPEG kept in
// the program's read-only data, and its decoding to RGB pixels.
#include <cstddef>
#include <memory>
#include <optional>

#include "host/util/kestrel_mat.h"

namespace zenko {

extern const unsigned char kWarmUpJpeg[];
extern const std::size_t kWarmUpJpegSize;

// The decoded picture: 8-bit RGB rows without gaps.
class WarmUpPixels {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  // A record over the pixels (type 8-bit three-channel, step width x 3, not
  // owning); valid while this object lives.
  KestrelMat record() const;

 private:
  friend std::optional<WarmUpPixels> decodeWarmUpImage();
  struct Free {
    void operator()(unsigned char* pixels) const;
  };
  std::unique_ptr<unsigned char, Free> pixels_;
  int width_ = 0;
  int height_ = 0;
};

// Nothing when the picture does not decode.
std::optional<WarmUpPixels> decodeWarmUpImage();

}  // namespace zenko
