#pragma once
// Pooling's parameters and window geometry, shared by the CPU layer and the
// Vulkan kernel.
#include "nn/operation_types.h"
#include "nn/param_dict.h"

namespace nn::cpu {

struct PoolingParams {
  PoolingType type = PoolingType::kMax;
  int kernel_w = 0, kernel_h = 0, stride_w = 1, stride_h = 1;
  int pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
  int global = 0;
  PoolingPadMode pad_mode = PoolingPadMode::kFull;
  int include_pad = 0, adaptive = 0, out_w = 0, out_h = 0;
};

// False when malformed.
bool read_pooling_params(const ParamDict& pd, PoolingParams& p);

// The pads and output size of the windowed form over a w x h input.
struct PoolingWindow {
  int pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
  int outw = 0, outh = 0;
};

// The adaptive form: its output size, no pads. False when the kernel does not
// fit the padded input, or the window arithmetic would pass int (the padded
// size; for the adaptive form, an output size times the input's).
bool pooling_window(const PoolingParams& p, int w, int h, PoolingWindow& out);

}  // namespace nn::cpu
