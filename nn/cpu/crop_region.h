#pragma once
// The window Crop takes, shared by the CPU layer and the Vulkan kernel.
#include "nn/cpu/shape_util.h"
#include "nn/param_dict.h"
#include "nn/status.h"

namespace nn::cpu {

struct CropParams {
  int woffset = 0, hoffset = 0, coffset = 0, outw = 0, outh = 0, outc = 0;
  int woffset2 = 0, hoffset2 = 0, coffset2 = 0;
  Mat starts, ends, axes;  // int arrays
};

// Ids 0-8 (offsets and sizes) and 9-11 (starts, ends, axes); false when malformed.
bool read_crop_params(const ParamDict& pd, CropParams& p);

// The window (begin and extent per logical axis) of a blob of shape s; ref_w
// and ref_h are the reference blob's sizes (0 without one). kFailed for a bad axis
// or a window that is empty or reaches outside s.
int crop_region(const CropParams& p, const Shape& s, int ref_w, int ref_h, int* begin, int* extent);

}  // namespace nn::cpu
