/*
 * Runs a 3x3, stride 1 convolution with the F(4x4, 3x3) Winograd transform on AVX2 with FMA, for
 * channel counts that are multiples of 8. prepare transforms each 3x3 filter into 36 values,
 * stored position-major. forward then works in blocks of 4x4 output tiles: it transforms inputs,
 * multiplies them per position with the transformed weights, and transforms back with bias and
 * some activations fused in. Callers check applies first, call prepare once with the loaded
 * weights, then call forward with pads already resolved.
 */
#include "nn/cpu/conv_winograd.h"

#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <vector>

#include "nn/cpu/winograd_kernels.h"

namespace nn::cpu {

namespace {

constexpr int kPositions = 36;

// y = G x for F(4x4, 3x3)'s G, whose rows are (1/4, 0, 0), -(1, 1, 1)/6,
// -(1, -1, 1)/6, (1/24, 1/12, 1/6), (1/24, -1/12, 1/6), (0, 0, 1); U = G g G^T.
void apply_g(double x0, double x1, double x2, double* y, int step) {
  const double even = x0 + x2, outer = x0 / 24 + x2 / 6, middle = x1 / 12;
  y[0] = x0 / 4;
  y[step] = -(even + x1) / 6;
  y[2 * step] = -(even - x1) / 6;
  y[3 * step] = outer + middle;
  y[4 * step] = outer - middle;
  y[5 * step] = x2;
}

// Tiles per block: a multiple of 6 (the product kernel's rows) whose
// transformed inputs and products (channels = ic + oc) stay near 256 KB,
// the size of a core's nearest caches.
int block_tiles(int channels) { return std::clamp((256 * 1024 / (kPositions * 4 * channels)) / 6 * 6, 6, 48); }

}  // namespace

bool winograd_kernels_usable() {
  // Checked once and cached. Both the CPU and the ISA that oneDNN reports must include AVX2,
  // because the kernels are only usable with it.
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           (dnnl_get_effective_cpu_isa() & dnnl_cpu_isa_avx2) == dnnl_cpu_isa_avx2;
  }();
  return usable;
}

bool Winograd3x3::applies(const ConvParams& p) {
  const int ic = p.num_input();
  // ic of 16 or more, with ic and oc multiples of 8, matches the pack-8 blobs and kernels forward
  // uses. A nonzero pad_value is excluded because forward takes only pad sizes, not a value.
  return p.kernel_w == 3 && p.kernel_h == 3 && p.stride_w == 1 && p.stride_h == 1 && p.dilation_w == 1 &&
         p.dilation_h == 1 && p.group == 1 && p.pad_value == 0.f && ic >= 16 && ic % 8 == 0 && p.num_output % 8 == 0 &&
         winograd_kernels_usable();
}

bool Winograd3x3::prepare(const ConvParams& p, const Mat& weight, const Mat& bias, const Option& opt) {
  ic_ = p.num_input();
  oc_ = p.num_output;
  bias_ = p.bias_term ? bias : Mat();
  act_ = p.act;
  // 36 transformed values per filter, checked against int because Mat::create takes an int count.
  const long long count = static_cast<long long>(ic_) * oc_ * kPositions;
  if (count > INT_MAX) return false;  // four times weights a Mat can hold
  u_.create(static_cast<int>(count));
  if (u_.empty()) return false;
  float* u = u_;
  const float* w = weight;
  // Input channel by input channel: each thread writes rows of its own.
#pragma omp parallel for num_threads(std::max(opt.num_threads, 1))
  for (int i = 0; i < ic_; ++i)
    for (int o = 0; o < oc_; ++o) {
      // Source filters are laid out [oc][ic][3][3], so filter (o, i) starts at (o*ic + i)*9.
      const float* g = w + (static_cast<size_t>(o) * ic_ + i) * 9;
      double gg[6][3], ggg[6][6];  // G g, then (G g) G^T
      // First G is applied down each of the 3 columns, with stride 3 writing column c of gg. Then
      // it is applied along each of the 6 rows. The work is done in double and rounded to float
      // once at the end.
      for (int c = 0; c < 3; ++c) apply_g(g[c], g[3 + c], g[6 + c], &gg[0][c], 3);
      for (int r = 0; r < 6; ++r) apply_g(gg[r][0], gg[r][1], gg[r][2], ggg[r], 1);
      for (int p = 0; p < kPositions; ++p)
        u[(static_cast<size_t>(p) * ic_ + i) * oc_ + o] = static_cast<float>(ggg[p / 6][p % 6]);
    }
  return true;
}

int Winograd3x3::forward(const Mat& bottom, Mat& top, int pad_left, int pad_right, int pad_top, int pad_bottom,
                         const Option& opt) const {
  if (bottom.dims != 3 || bottom.c * bottom.elempack != ic_ || bottom.elemsize != 4u * bottom.elempack) return kFailed;
  // A 3x3 kernel at stride 1 produces padded size minus 2 outputs per axis.
  const int out_w = bottom.w + pad_left + pad_right - 2, out_h = bottom.h + pad_top + pad_bottom - 2;
  if (out_w <= 0 || out_h <= 0) return kFailed;
  Mat in;
  convert_packing(bottom, in, 8, opt);
  // The output is pack-8 floats, 8 floats = 32 bytes per element, with oc/8 channel blocks.
  Mat out(out_w, out_h, oc_ / 8, 32u, 8);
  if (in.empty() || out.empty()) return kNoBlob;

  winograd::Geometry g;
  g.ic = ic_;
  g.oc = oc_;
  g.in_w = in.w;
  g.in_h = in.h;
  g.out_w = out_w;
  g.out_h = out_h;
  g.pad_left = pad_left;
  g.pad_top = pad_top;
  // Each tile covers 4x4 outputs, rounded up, so an out_w of 10 needs 3 tiles across.
  g.tiles_x = (out_w + 3) / 4;
  g.tiles_y = (out_h + 3) / 4;
  // Channel steps are passed in floats. One Mat element here is 8 floats.
  g.in_cstep = in.cstep * 8;
  g.out_cstep = out.cstep * 8;
  winograd::Epilogue e;
  e.bias = bias_.empty() ? nullptr : static_cast<const float*>(bias_);
  // Only these four activations are fused into the output transform. Any other type runs over the
  // whole output afterwards.
  const bool fused = act_.type == Activation::None || act_.type == Activation::ReLU ||
                     act_.type == Activation::LeakyReLU || act_.type == Activation::Clip;
  if (fused) {
    e.act = act_.type;
    e.a = act_.a;
    e.b = act_.b;
  }

  // For example, ic = oc = 64 gives 262144 / (36*4*128) = 14, rounded down to 12 tiles per block.
  const int tiles = g.tiles_x * g.tiles_y, per_block = block_tiles(ic_ + oc_);
  const int blocks = (tiles + per_block - 1) / per_block;
  // No more threads than blocks are started, and at least one.
  const int threads = std::clamp(blocks, 1, std::max(opt.num_threads, 1));
  const float* u = u_;
  const float* src = in;
  float* dst = out;
  const size_t scratch_floats = static_cast<size_t>(kPositions) * per_block * (ic_ + oc_);
  std::atomic<bool> out_of_memory{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic)
  for (int b = 0; b < blocks; ++b) {
    // Each thread's transformed inputs and products for one block (some
    // 256 KB), kept by the thread from layer to layer: fresh pages cost a
    // fault each.
    thread_local std::vector<float> scratch;
    try {
      // The scratch vector only grows. A failed allocation skips this block, since leaving an
      // OpenMP loop early is not allowed, and forward then returns kNoBlob.
      if (scratch.size() < scratch_floats) scratch.resize(scratch_floats);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      continue;
    }
    float* v = scratch.data();
    // The scratch holds inputs first (36*per_block*ic floats), then products (36*per_block*oc
    // floats).
    float* m = v + static_cast<size_t>(kPositions) * per_block * ic_;
    const int first = b * per_block, count = std::min(per_block, tiles - first);
    // The multiply works on rows of 6 tiles, so a last block of 7 tiles is padded to 12. Only the
    // real count is written out.
    const int padded = (count + 5) / 6 * 6;
    winograd::transform_input(src, g, first, count, padded, v);
    winograd::multiply(u, v, ic_, oc_, padded, m);
    winograd::transform_output(m, g, e, first, count, padded, dst);
  }
  if (out_of_memory) return kNoBlob;
  if (!fused) activate_inplace(out, act_, opt);
  // With packing enabled, the pack-8 result is returned as is. Otherwise it is unpacked to one
  // float per element.
  if (opt.use_packing_layout) {
    top = out;
  } else {
    convert_packing(out, top, 1, opt);
    if (top.empty()) return kNoBlob;
  }
  return kOk;
}

}  // namespace nn::cpu
