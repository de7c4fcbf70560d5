/*
 * Reads a fused activation's type (id 9) and parameters (id 10) once, when the layer loads.
 * activate applies it to one float, activate_run to a contiguous run, with dedicated loops for the
 * common types, and activate_inplace to a whole blob through for_each_run.
 */
#include "nn/cpu/activation.h"

#include <algorithm>
#include <cmath>

#include "nn/cpu/elementwise.h"

namespace nn::cpu {

bool read_activation(const ParamDict& pd, Activation& act) {
  act.type = pd.get(9, 0);
  Mat params = pd.get(10, Mat());
  const bool floats = pd.is_float_array(10);
  // Id 10 may hold an int or a float array; ints are converted, and a missing index gives the
  // default. For example, a Clip with one parameter keeps b at the largest finite float.
  auto param = [&](int i, float def) {
    if (params.empty() || params.w <= i) return def;
    return floats ? params[i] : static_cast<float>(static_cast<const int*>(params.data)[i]);
  };
  switch (act.type) {
    case Activation::None:
    case Activation::ReLU:
    case Activation::Sigmoid:
    case Activation::Mish:
      break;
    case Activation::LeakyReLU:
      act.a = param(0, 0.f);
      break;
    case Activation::Clip:
      // The defaults are the largest finite float and its negative, so a Clip with no parameters
      // changes nothing.
      act.a = param(0, -3.402823466e+38f);
      act.b = param(1, 3.402823466e+38f);
      break;
    case Activation::HardSwish:
      act.a = param(0, 0.2f);
      act.b = param(1, 0.5f);
      break;
    default:
      return false;
  }
  return true;
}

float activate(float x, const Activation& act) {
  switch (act.type) {
    case Activation::ReLU:
      return std::max(x, 0.f);
    case Activation::LeakyReLU:
      return x > 0.f ? x : x * act.a;
    case Activation::Clip:
      return std::min(std::max(x, act.a), act.b);
    case Activation::Sigmoid:
      return 1.f / (1.f + std::exp(-x));
    case Activation::Mish:
      return x * std::tanh(std::log1p(std::exp(x)));
    case Activation::HardSwish: {
      // With the defaults a = 0.2 and b = 0.5, lower is -2.5 and upper is 2.5; between them the
      // result is x·(0.2x + 0.5), which at x = 2.5 gives 2.5 and meets the identity.
      float lower = -act.b / act.a, upper = 1.f / act.a + lower;
      if (x < lower) return 0.f;
      if (x > upper) return x;
      return x * (x * act.a + act.b);
    }
    default:
      return x;
  }
}

void activate_run(float* p, size_t n, const Activation& act) {
  // The common types as loops of their own, which the compiler vectorises.
  switch (act.type) {
    case Activation::None:
      return;
    case Activation::ReLU:
      for (size_t i = 0; i < n; i++) p[i] = std::max(p[i], 0.f);
      return;
    case Activation::LeakyReLU:
      for (size_t i = 0; i < n; i++) p[i] = p[i] > 0.f ? p[i] : p[i] * act.a;
      return;
    case Activation::Clip:
      for (size_t i = 0; i < n; i++) p[i] = std::min(std::max(p[i], act.a), act.b);
      return;
    default:
      for (size_t i = 0; i < n; i++) p[i] = activate(p[i], act);
  }
}

void activate_inplace(Mat& m, const Activation& act, const Option& opt) {
  // None and empty blobs skip the traversal altogether.
  if (act.type == Activation::None || m.empty()) return;
  for_each_run(m, opt, [&act](float* p, size_t n) { activate_run(p, n, act); });
}

}  // namespace nn::cpu
