#pragma once
// The source samples and weights of each output sample of Interp, shared by
// the CPU layer and the Vulkan kernel.
#include <vector>

namespace nn::cpu {

struct Taps {
  int index[4];
  float weight[4];
};

// type 1 nearest (one tap), 2 bilinear (two), 3 bicubic (four); ratio is the
// source step per output sample.
std::vector<Taps> make_taps(int type, int in, int out, float ratio, bool align_corner);

}  // namespace nn::cpu
