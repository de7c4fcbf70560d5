#pragma once
// What the processing threads need of a model runner (Real-CUGAN or
// Real-ESRGAN): one image at a time, called from several threads at once.
#include "nn/mat.h"

namespace zenko {

class UpscaleRunner {
 public:
  virtual ~UpscaleRunner() = default;
  // `in`: w × h pixels, 8-bit, elemsize = elempack = channels (3 BGR, 4 BGRA),
  // rows without gaps. `out`: already made, scale·w × scale·h in the same
  // layout; the runner may instead make it share `in`'s pixels. 0 on success.
  virtual int process(const nn::Mat& in, nn::Mat& out) const = 0;
};

}  // namespace zenko
