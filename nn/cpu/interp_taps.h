#pragma once
// Interp's parameters, output size and the source samples and weights of each
// output sample, shared by the CPU layer and the Vulkan kernel.
#include <vector>

#include "nn/operation_types.h"
#include "nn/param_dict.h"

namespace nn::cpu {

struct InterpParams {
  InterpResizeType type = InterpResizeType::kNearest;
  float height_scale = 1.f, width_scale = 1.f;
  int output_height = 0, output_width = 0;
  int dynamic = 0;  // the size comes from a second blob
  int align_corner = 0;

  int tap_count() const {
    if (type == InterpResizeType::kNearest) return 1;
    return type == InterpResizeType::kBilinear ? 2 : 4;
  }
};

// False when malformed.
bool read_interp_params(const ParamDict& pd, InterpParams& p);

// The output size for a w x h input without a size blob: fixed, or by the
// scale factors. False when a scaled size is below 1 or passes int.
bool interp_output_size(const InterpParams& p, int w, int h, int& outw, int& outh);

struct Taps {
  int index[4];
  float weight[4];
};

// Per output column (x: w to outw) and row (y: h to outh); tap_count() taps each.
struct InterpTaps {
  std::vector<Taps> x, y;
};

InterpTaps make_taps(const InterpParams& p, int w, int h, int outw, int outh);

}  // namespace nn::cpu
