#pragma once
// Padding's parameters and output extents, shared by the CPU layer and the
// Vulkan kernel.
#include "nn/operation_types.h"
#include "nn/param_dict.h"

namespace nn::cpu {

struct PaddingParams {
  int top = 0, bottom = 0, left = 0, right = 0;
  PaddingType type = PaddingType::kConstant;
  int per_channel_size = 0, front = 0, behind = 0;
  float value = 0.f;
};

// False when malformed.
bool read_padding_params(const ParamDict& pd, PaddingParams& p);

// The pads that apply to a blob of `dims` dimensions (rows from 2-D, channels
// at 3-D) and the padded extents.
struct PaddedExtent {
  int top = 0, left = 0, front = 0;
  int outw = 0, outh = 0, outc = 0;
};

// False when a reflect pad reaches past the blob's far edge, or a padded
// extent passes int.
bool padded_extent(const PaddingParams& p, int dims, int w, int h, int c, PaddedExtent& out);

}  // namespace nn::cpu
