// Compiled for AVX2 with FMA (nn/cpu/CMakeLists.txt); nothing here may be
// reached before winograd_kernels_usable() (conv_winograd.cpp) has said yes,
// and nothing here may instantiate a template or inline function that other
// files share, since the linker could hand them this file's AVX2 copy.
#include "nn/cpu/winograd_kernels.h"

#include <immintrin.h>

#include "nn/cpu/activation.h"

namespace nn::cpu::winograd {

namespace {

constexpr int kTile = 6;  // transformed tile side
constexpr int kOut = 4;   // output tile side
constexpr int kPositions = 36;

// B^T d along one direction: the six values at stride `step` of d into t.
inline void input_rows(const __m256* d, int step, __m256* t, int tstep) {
  const __m256 d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step], d4 = d[4 * step], d5 = d[5 * step];
  const __m256 four = _mm256_set1_ps(4.f), five = _mm256_set1_ps(5.f), two = _mm256_set1_ps(2.f);
  t[0] = _mm256_fmadd_ps(four, d0, _mm256_fnmadd_ps(five, d2, d4));
  t[tstep] = _mm256_fnmadd_ps(four, _mm256_add_ps(d1, d2), _mm256_add_ps(d3, d4));
  t[2 * tstep] = _mm256_fmadd_ps(four, _mm256_sub_ps(d1, d2), _mm256_sub_ps(d4, d3));
  t[3 * tstep] = _mm256_fmadd_ps(two, _mm256_sub_ps(d3, d1), _mm256_sub_ps(d4, d2));
  t[4 * tstep] = _mm256_fmadd_ps(two, _mm256_sub_ps(d1, d3), _mm256_sub_ps(d4, d2));
  t[5 * tstep] = _mm256_fmadd_ps(four, d1, _mm256_fnmadd_ps(five, d3, d5));
}

// A^T m along one direction: six values at stride `step` into four.
inline void output_rows(const __m256* m, int step, __m256* o, int ostep) {
  const __m256 m1 = m[step], m2 = m[2 * step], m3 = m[3 * step], m4 = m[4 * step];
  const __m256 sum12 = _mm256_add_ps(m1, m2), dif12 = _mm256_sub_ps(m1, m2);
  const __m256 sum34 = _mm256_add_ps(m3, m4), dif34 = _mm256_sub_ps(m3, m4);
  o[0] = _mm256_add_ps(_mm256_add_ps(m[0], sum12), sum34);
  o[ostep] = _mm256_fmadd_ps(_mm256_set1_ps(2.f), dif34, dif12);
  o[2 * ostep] = _mm256_fmadd_ps(_mm256_set1_ps(4.f), sum34, sum12);
  o[3 * ostep] = _mm256_add_ps(_mm256_fmadd_ps(_mm256_set1_ps(8.f), dif34, dif12), m[5 * step]);
}

// Output channels o..o+8·N-1 of six tiles at one position:
// m[r][o..] = sum over k of v[r][k] u[k][o..].
// The accumulators must live in registers: every loop over them is unrolled.
template <int N>
inline void multiply_six(const float* u, int oc, const float* v, int ic, float* m) {
  __m256 acc[6][N];
#pragma GCC unroll 6
  for (int r = 0; r < 6; ++r)
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) acc[r][n] = _mm256_setzero_ps();
  for (int k = 0; k < ic; ++k) {
    __m256 w[N];
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) w[n] = _mm256_loadu_ps(u + static_cast<size_t>(k) * oc + 8 * n);
#pragma GCC unroll 6
    for (int r = 0; r < 6; ++r) {
      const __m256 x = _mm256_broadcast_ss(v + static_cast<size_t>(r) * ic + k);
#pragma GCC unroll 2
      for (int n = 0; n < N; ++n) acc[r][n] = _mm256_fmadd_ps(x, w[n], acc[r][n]);
    }
  }
#pragma GCC unroll 6
  for (int r = 0; r < 6; ++r)
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) _mm256_storeu_ps(m + static_cast<size_t>(r) * oc + 8 * n, acc[r][n]);
}

// The 6 x 6 input tile at (y0, x0) of one group's plane, wholly inside the input.
__attribute__((always_inline)) inline void load_inner_tile(const float* plane, const Geometry& g, int y0, int x0,
                                                           __m256* d) {
  const float* at = plane + (static_cast<size_t>(y0) * g.in_w + x0) * 8;
  // The next tiles' rows: the hardware's prefetcher does not follow six rows at once.
  if (x0 + 3 * kOut + kTile <= g.in_w)
#pragma GCC unroll 6
    for (int i = 0; i < kTile; ++i) {
      _mm_prefetch(reinterpret_cast<const char*>(at + (static_cast<size_t>(i) * g.in_w + 2 * kOut) * 8 + 32),
                   _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(at + (static_cast<size_t>(i) * g.in_w + 2 * kOut) * 8 + 48),
                   _MM_HINT_T0);
    }
#pragma GCC unroll 6
  for (int i = 0; i < kTile; ++i)
#pragma GCC unroll 6
    for (int j = 0; j < kTile; ++j) d[i * kTile + j] = _mm256_loadu_ps(at + (static_cast<size_t>(i) * g.in_w + j) * 8);
}

// The same for a tile reaching past the input: positions outside read as
// zeros, a masked load from a position clamped into the input, without branches.
__attribute__((always_inline)) inline void load_edge_tile(const float* plane, const Geometry& g, int y0, int x0,
                                                          __m256* d) {
  int ys[kTile], xs[kTile];
  bool row_in[kTile], col_in[kTile];
  for (int k = 0; k < kTile; ++k) {
    row_in[k] = y0 + k >= 0 && y0 + k < g.in_h;
    col_in[k] = x0 + k >= 0 && x0 + k < g.in_w;
    ys[k] = row_in[k] ? y0 + k : 0;
    xs[k] = col_in[k] ? x0 + k : 0;
  }
#pragma GCC unroll 6
  for (int i = 0; i < kTile; ++i)
#pragma GCC unroll 6
    for (int j = 0; j < kTile; ++j)
      d[i * kTile + j] = _mm256_maskload_ps(plane + (static_cast<size_t>(ys[i]) * g.in_w + xs[j]) * 8,
                                            _mm256_set1_epi32(row_in[i] && col_in[j] ? -1 : 0));
}

// The 4 x 4 outputs of one tile from its 36 products, `step` floats apart.
__attribute__((always_inline)) inline void inverse_tile(const float* m, size_t step, __m256* o) {
  __m256 s[kPositions], t1[kOut * kTile];
#pragma GCC unroll 36
  for (int p = 0; p < kPositions; ++p) s[p] = _mm256_loadu_ps(m + p * step);
#pragma GCC unroll 6
  for (int j = 0; j < kTile; ++j) output_rows(s + j, kTile, t1 + j, kTile);  // columns
#pragma GCC unroll 4
  for (int i = 0; i < kOut; ++i) output_rows(t1 + i * kTile, 1, o + i * kOut, 1);  // rows
}

// x plus the bias, then the fused activation.
__attribute__((always_inline)) inline __m256 finish_value(__m256 x, __m256 bias, int act, __m256 a, __m256 b) {
  const __m256 zero = _mm256_setzero_ps();
  x = _mm256_add_ps(x, bias);
  if (act == Activation::ReLU) return _mm256_max_ps(x, zero);
  if (act == Activation::LeakyReLU)
    return _mm256_add_ps(_mm256_max_ps(x, zero), _mm256_mul_ps(a, _mm256_min_ps(x, zero)));
  if (act == Activation::Clip) return _mm256_min_ps(_mm256_max_ps(x, a), b);
  return x;
}

}  // namespace

void transform_input(const float* in, const Geometry& g, int first, int count, int padded, float* v) {
  // Group by group, tile after tile: the tiles of a block lie side by side,
  // so each group's rows are read in order.
  for (int q = 0; q < g.ic / 8; ++q) {
    const float* plane = in + q * g.in_cstep;
    for (int t = 0; t < count; ++t) {
      const int tile = first + t;
      const int y0 = tile / g.tiles_x * kOut - g.pad_top, x0 = tile % g.tiles_x * kOut - g.pad_left;
      __m256 d[kPositions], t1[kPositions];
      if (y0 >= 0 && x0 >= 0 && y0 + kTile <= g.in_h && x0 + kTile <= g.in_w)
        load_inner_tile(plane, g, y0, x0, d);
      else
        load_edge_tile(plane, g, y0, x0, d);
#pragma GCC unroll 6
      for (int j = 0; j < kTile; ++j) input_rows(d + j, kTile, t1 + j, kTile);  // columns
#pragma GCC unroll 6
      for (int i = 0; i < kTile; ++i) input_rows(t1 + i * kTile, 1, d + i * kTile, 1);  // rows
#pragma GCC unroll 36
      for (int p = 0; p < kPositions; ++p)
        _mm256_storeu_ps(v + (static_cast<size_t>(p) * padded + t) * g.ic + q * 8, d[p]);
    }
  }
  for (int p = 0; p < kPositions; ++p)
    for (int t = count; t < padded; ++t)
      for (int k = 0; k < g.ic; k += 8)
        _mm256_storeu_ps(v + (static_cast<size_t>(p) * padded + t) * g.ic + k, _mm256_setzero_ps());
}

void multiply(const float* u, const float* v, int ic, int oc, int padded, float* m) {
  for (int p = 0; p < kPositions; ++p) {
    const float* up = u + static_cast<size_t>(p) * ic * oc;
    const float* vp = v + static_cast<size_t>(p) * padded * ic;
    float* mp = m + static_cast<size_t>(p) * padded * oc;
    for (int t = 0; t < padded; t += 6) {
      int o = 0;
      for (; o + 16 <= oc; o += 16)
        multiply_six<2>(up + o, oc, vp + static_cast<size_t>(t) * ic, ic, mp + static_cast<size_t>(t) * oc + o);
      if (o < oc)
        multiply_six<1>(up + o, oc, vp + static_cast<size_t>(t) * ic, ic, mp + static_cast<size_t>(t) * oc + o);
    }
  }
}

void transform_output(const float* m, const Geometry& g, const Epilogue& e, int first, int count, int padded,
                      float* out) {
  const __m256 zero = _mm256_setzero_ps(), a = _mm256_set1_ps(e.a), b = _mm256_set1_ps(e.b);
  const int act = e.act;
  // Group by group, tile after tile, as the input.
  for (int q = 0; q < g.oc / 8; ++q) {
    const __m256 bias = e.bias ? _mm256_loadu_ps(e.bias + q * 8) : zero;
    float* plane = out + q * g.out_cstep;
    for (int t = 0; t < count; ++t) {
      const int tile = first + t;
      const int y0 = tile / g.tiles_x * kOut, x0 = tile % g.tiles_x * kOut;
      const int rows = g.out_h - y0 < kOut ? g.out_h - y0 : kOut, cols = g.out_w - x0 < kOut ? g.out_w - x0 : kOut;
      __m256 o[kOut * kOut];
      inverse_tile(m + static_cast<size_t>(t) * g.oc + q * 8, static_cast<size_t>(padded) * g.oc, o);
      for (int i = 0; i < rows; ++i) {
        float* row = plane + (static_cast<size_t>(y0 + i) * g.out_w + x0) * 8;
        for (int j = 0; j < cols; ++j) _mm256_storeu_ps(row + j * 8, finish_value(o[i * kOut + j], bias, act, a, b));
      }
    }
  }
}

}  // namespace nn::cpu::winograd
