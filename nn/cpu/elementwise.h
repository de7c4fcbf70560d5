#pragma once
// Loops shared by the element-wise and per-channel layers.
#include <algorithm>
#include <cstddef>

#include "nn/mat.h"
#include "nn/option.h"

namespace nn::cpu {

// Threads worth waking for `elements` cheap operations: waking one costs about
// as much as a few thousand of them, so small blobs are done by the caller alone.
inline int threads_for(size_t elements, const Option& opt) {
  constexpr size_t kGrain = 32768;
  const size_t useful = (elements + kGrain - 1) / kGrain;
  return static_cast<int>(std::max<size_t>(1, std::min<size_t>(useful, std::max(opt.num_threads, 1))));
}

// f(float* data, size_t count) over every scalar of m in runs, split among
// the threads that pay. Any element pack: a layer whose work does not depend
// on the layout serves blocked blobs as they are.
template <typename F>
void for_each_run(Mat& m, const Option& opt, F f) {
  const size_t plane = static_cast<size_t>(m.w) * m.h * m.d * m.elempack;
  const size_t step = m.cstep * m.elempack;
  const size_t total = plane * m.c;
  const int threads = threads_for(total, opt);
  float* data = static_cast<float*>(m.data);
#pragma omp parallel for num_threads(threads) if (threads > 1)
  for (int t = 0; t < threads; t++) {
    size_t at = total * t / threads;
    const size_t end = total * (t + 1) / threads;
    while (at < end) {
      const size_t q = at / plane, i = at % plane, run = std::min(plane - i, end - at);
      f(data + step * q + i, run);
      at += run;
    }
  }
}

// f(float& x) for every element, any element pack.
template <typename F>
void for_each_element(Mat& m, const Option& opt, F f) {
  for_each_run(m, opt, [&f](float* p, size_t n) {
    for (size_t i = 0; i < n; i++) f(p[i]);
  });
}

// The "channel" axis of the per-channel layers: w for 1-D, h for 2-D, c otherwise.
inline int channel_count(const Mat& m) { return m.dims == 1 ? m.w : (m.dims == 2 ? m.h : m.c); }

// f(int channel, float* data, size_t count) for every channel slice, in parallel.
template <typename F>
void for_each_channel(Mat& m, const Option& opt, F f) {
  const int n = channel_count(m);
  const size_t count =
      m.dims == 1 ? 1 : (m.dims == 2 ? static_cast<size_t>(m.w) : static_cast<size_t>(m.w) * m.h * m.d);
  const size_t step = m.dims <= 2 ? count : m.cstep;
#pragma omp parallel for num_threads(opt.num_threads)
  for (int q = 0; q < n; q++) f(q, static_cast<float*>(m.data) + step * q, count);
}

}  // namespace nn::cpu
