// Softmax along one logical axis, in place.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/exp_nonpositive.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class Softmax : public Layer {
 public:
  Softmax() {
    one_blob_only = true;
    support_inplace = true;
  }
  int load_param(const ParamDict& pd) override {
    axis_ = pd.get(0, 0);
    return kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4 || m.elempack != 1) return kFailed;
    const Shape s = logical_shape(m);
    const int axis = normalize_axis(axis_, s.dims);
    if (axis < 0) return kFailed;
    // Every line along the axis: enumerate the other axes.
    long long lines = 1;
    for (int i = 0; i < s.dims; i++)
      if (i != axis) lines *= s.extent[i];
    const int n = s.extent[axis];
    const size_t step = s.stride[axis];
    float* base = m;
#pragma omp parallel for num_threads(opt.num_threads)
    for (long long line = 0; line < lines; line++) {
      size_t offset = 0;
      long long rest = line;
      for (int i = s.dims - 1; i >= 0; i--) {
        if (i == axis) continue;
        offset += static_cast<size_t>(rest % s.extent[i]) * s.stride[i];
        rest /= s.extent[i];
      }
      float* p = base + offset;
      if (step == 1)
        softmax_row(p, n);
      else
        softmax_strided(p, n, step);
    }
    return kOk;
  }

 private:
  // A row of consecutive values (classes per time step, say): in vector code,
  // the sum kept in several partial sums, which also loses less precision.
  static void softmax_row(float* p, int n) {
    float mx = -FLT_MAX;
    for (int k = 0; k < n; k++) mx = std::max(mx, p[k]);
    float sum = 0.f;
#pragma omp simd reduction(+ : sum)
    for (int k = 0; k < n; k++) {
      p[k] = exp_nonpositive(p[k] - mx);
      sum += p[k];
    }
    const float scale = 1.f / sum;
#pragma omp simd
    for (int k = 0; k < n; k++) p[k] *= scale;
  }

  static void softmax_strided(float* p, int n, size_t step) {
    float mx = -FLT_MAX;
    for (int k = 0; k < n; k++) mx = std::max(mx, p[k * step]);
    float sum = 0.f;
    for (int k = 0; k < n; k++) sum += p[k * step] = std::exp(p[k * step] - mx);
    for (int k = 0; k < n; k++) p[k * step] /= sum;
  }

  int axis_ = 0;
};

}  // namespace

Layer* create_softmax() { return new Softmax(); }

}  // namespace nn::cpu
