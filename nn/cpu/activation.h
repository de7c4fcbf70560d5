#pragma once
// The activations that convolution-like layers fuse after their output
// (activation_type / activation_params).
#include "nn/mat.h"
#include "nn/option.h"
#include "nn/param_dict.h"

namespace nn::cpu {

struct Activation {
  enum Type { None = 0, ReLU = 1, LeakyReLU = 2, Clip = 3, Sigmoid = 4, Mish = 5, HardSwish = 6 };
  int type = None;
  float a = 0.f;
  float b = 0.f;
};

// Reads ids 9 and 10; false when the type is unknown.
bool read_activation(const ParamDict& pd, Activation& act);
float activate(float x, const Activation& act);
// The activation over n consecutive floats.
void activate_run(float* p, size_t n, const Activation& act);
void activate_inplace(Mat& m, const Activation& act, const Option& opt);

}  // namespace nn::cpu
