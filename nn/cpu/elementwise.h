#pragma once
// Loops shared by the element-wise and per-channel layers.
#include <cstddef>

#include "nn/mat.h"
#include "nn/option.h"

namespace nn::cpu {

// f(float& x) for every element, channels in parallel.
template <typename F>
void for_each_element(Mat& m, const Option& opt, F f) {
  const size_t plane = static_cast<size_t>(m.w) * m.h * m.d;
  const int channels = m.c;
#pragma omp parallel for num_threads(opt.num_threads)
  for (int q = 0; q < channels; q++) {
    float* p = static_cast<float*>(m.data) + m.cstep * q;
    for (size_t i = 0; i < plane; i++) f(p[i]);
  }
}

// The "channel" axis of the per-channel layers: w for 1-D, h for 2-D, c otherwise.
inline int channel_count(const Mat& m) { return m.dims == 1 ? m.w : (m.dims == 2 ? m.h : m.c); }

// f(int channel, float* data, size_t count) for every channel slice, in parallel.
template <typename F>
void for_each_channel(Mat& m, const Option& opt, F f) {
  const int n = channel_count(m);
  const size_t count = m.dims == 1 ? 1 : (m.dims == 2 ? static_cast<size_t>(m.w) : static_cast<size_t>(m.w) * m.h * m.d);
  const size_t step = m.dims <= 2 ? count : m.cstep;
#pragma omp parallel for num_threads(opt.num_threads)
  for (int q = 0; q < n; q++) f(q, static_cast<float*>(m.data) + step * q, count);
}

}  // namespace nn::cpu
