// 3 x 3 convolutions of stride 1 by Winograd's F(4x4, 3x3) against sums in
// double precision, over the shapes the tiles make awkward: sides that are
// no multiple of 4 or smaller than a tile, padding on some sides only, every
// element pack in and out, fused and unfused activations, several threads.
// With ONEDNN_MAX_CPU_ISA below AVX2 the same layers run through oneDNN and
// must give the same sums.
#include "nn/cpu/conv_winograd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nn/layer.h"
#include "nn/model_bin.h"
#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"

namespace {

using zenko::test::random_mat;

struct Shape {
  int w, h, ic, oc;
  int pad_left, pad_right, pad_top, pad_bottom;
  int act;  // 0 none, 1 ReLU, 2 leaky, 3 clip, 4 sigmoid (not fused)
  bool bias;
};

// The layer's output, and for each output the sum of |weight x input| (and
// |bias|) that bounds its rounding errors.
struct Reference {
  nn::Mat out, magnitude;
};

float activated(int act, float x) {
  switch (act) {
    case 1:
      return std::max(x, 0.f);
    case 2:
      return x > 0 ? x : 0.1f * x;
    case 3:
      return std::min(std::max(x, -0.5f), 0.5f);
    case 4:
      return 1.f / (1.f + std::exp(-x));
    default:
      return x;
  }
}

// The exact sum of output (o, x, y) before its activation, and the sum of
// its terms' magnitudes.
std::pair<double, double> reference_at(const Shape& s, const nn::Mat& in, const nn::Mat& w, const nn::Mat& bias, int o,
                                       int x, int y) {
  double sum = s.bias ? bias[o] : 0.0, magnitude = s.bias ? std::fabs(bias[o]) : 0.0;
  for (int i = 0; i < s.ic; ++i)
    for (int ky = 0; ky < 3; ++ky)
      for (int kx = 0; kx < 3; ++kx) {
        const int iy = y + ky - s.pad_top, ix = x + kx - s.pad_left;
        if (iy < 0 || iy >= s.h || ix < 0 || ix >= s.w) continue;
        const double p = static_cast<double>(in.channel(i).row(iy)[ix]) * w[((o * s.ic + i) * 3 + ky) * 3 + kx];
        sum += p;
        magnitude += std::fabs(p);
      }
  return {sum, magnitude};
}

Reference reference(const Shape& s, const nn::Mat& in, const nn::Mat& w, const nn::Mat& bias) {
  const int ow = s.w + s.pad_left + s.pad_right - 2, oh = s.h + s.pad_top + s.pad_bottom - 2;
  Reference r{nn::Mat(ow, oh, s.oc), nn::Mat(ow, oh, s.oc)};
  for (int o = 0; o < s.oc; ++o)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        const auto [sum, magnitude] = reference_at(s, in, w, bias, o, x, y);
        r.out.channel(o).row(y)[x] = activated(s.act, static_cast<float>(sum));
        r.magnitude.channel(o).row(y)[x] = static_cast<float>(magnitude);
      }
  return r;
}

std::unique_ptr<nn::Layer> convolution(const Shape& s, const nn::Mat& w, const nn::Mat& bias) {
  nn::ParamDict pd;
  pd.set(0, s.oc);
  pd.set(1, 3);
  pd.set(4, s.pad_left);
  pd.set(15, s.pad_right);
  pd.set(14, s.pad_top);
  pd.set(16, s.pad_bottom);
  pd.set(5, s.bias ? 1 : 0);
  pd.set(6, 9 * s.ic * s.oc);
  pd.set(9, s.act);
  nn::Mat params(2);
  params[0] = s.act == 3 ? -0.5f : 0.1f;
  params[1] = 0.5f;
  pd.set(10, params);
  std::unique_ptr<nn::Layer> layer(nn::create_layer("Convolution"));
  std::vector<nn::Mat> weights{w, bias, nn::Mat()};
  if (!s.bias) weights.erase(weights.begin() + 1);
  if (layer->load_param(pd) != 0 || layer->load_model(nn::ModelBinFromMatArray(weights.data())) != 0) return nullptr;
  return layer;
}

// The largest error as a share of the error bound's magnitude.
double worst_share(const nn::Mat& got, const Reference& want) {
  double worst = 0;
  for (int q = 0; q < want.out.c; ++q)
    for (int i = 0; i < want.out.w * want.out.h; ++i) {
      const double e = std::fabs(static_cast<double>(got.channel(q)[i]) - want.out.channel(q)[i]);
      worst = std::max(worst, e / (want.magnitude.channel(q)[i] + 1e-30));
    }
  return worst;
}

// The transforms scale a term by up to 5 · 5 on the way in and 8 · 8 on the
// way out before the sums cancel it again: an output's rounding error stays
// within a hundred float epsilons of the sum of |weight x input| (measured:
// 1.2e-6 of it, a tenth of this; oneDNN's direct sums 1.8e-7).
constexpr double kShare = 100 * std::numeric_limits<float>::epsilon();

TEST(WinogradConvolution, TakesEveryStrideOneThreeByThreeOfEightChannelGroups) {
  nn::cpu::ConvParams p;
  p.kernel_w = p.kernel_h = 3;
  p.num_output = 32;
  p.weight_data_size = 9 * 16 * 32;
  EXPECT_EQ(nn::cpu::Winograd3x3::applies(p), nn::cpu::winograd_kernels_usable());
  const struct {
    const char* name;
    void (*change)(nn::cpu::ConvParams&);
  } refused[] = {
      {"stride 2", [](nn::cpu::ConvParams& q) { q.stride_w = q.stride_h = 2; }},
      {"dilation 2", [](nn::cpu::ConvParams& q) { q.dilation_w = q.dilation_h = 2; }},
      {"5 x 5", [](nn::cpu::ConvParams& q) { q.kernel_w = q.kernel_h = 5, q.weight_data_size = 25 * 16 * 32; }},
      {"3 x 1", [](nn::cpu::ConvParams& q) { q.kernel_h = 1, q.weight_data_size = 3 * 16 * 32; }},
      {"groups", [](nn::cpu::ConvParams& q) { q.group = 2; }},
      {"8 inputs", [](nn::cpu::ConvParams& q) { q.weight_data_size = 9 * 8 * 32; }},
      {"20 inputs", [](nn::cpu::ConvParams& q) { q.weight_data_size = 9 * 20 * 32; }},
      {"12 outputs", [](nn::cpu::ConvParams& q) { q.num_output = 12, q.weight_data_size = 9 * 16 * 12; }},
      {"padding with 1", [](nn::cpu::ConvParams& q) { q.pad_value = 1.f; }},
  };
  for (const auto& r : refused) {
    nn::cpu::ConvParams q = p;
    r.change(q);
    EXPECT_FALSE(nn::cpu::Winograd3x3::applies(q)) << r.name;
  }
}

TEST(WinogradConvolution, MatchesSumsInDoublePrecision) {
  const Shape shapes[] = {
      {17, 13, 16, 8, 1, 1, 1, 1, 0, true},    // sides no multiple of 4
      {4, 4, 16, 16, 0, 0, 0, 0, 1, false},    // one 2 x 2 output
      {3, 3, 24, 16, 1, 1, 1, 1, 2, true},     // smaller than one tile
      {1, 9, 16, 8, 1, 1, 1, 1, 3, true},      // one column
      {30, 22, 32, 40, 0, 1, 2, 0, 2, true},   // padding on some sides only
      {52, 38, 64, 64, 1, 1, 1, 1, 4, true},   // many blocks; an activation after the sums
      {20, 18, 192, 32, 1, 1, 1, 1, 2, true},  // the widest dense-block layer
  };
  std::mt19937 rng(3);
  double worst = 0;
  for (const Shape& s : shapes) {
    const nn::Mat in = random_mat(rng, s.w, s.h, s.ic), w = random_mat(rng, 9 * s.ic * s.oc),
                  bias = random_mat(rng, s.oc);
    const Reference want = reference(s, in, w, bias);
    auto layer = convolution(s, w, bias);
    ASSERT_NE(layer, nullptr);
    const std::string name =
        std::to_string(s.w) + " x " + std::to_string(s.h) + ", " + std::to_string(s.ic) + " -> " + std::to_string(s.oc);
    for (int pack_in : {1, 4, 8, 16})
      for (bool pack_out : {true, false}) {
        nn::Option opt;
        opt.num_threads = 3;
        opt.use_packing_layout = pack_out;
        nn::Mat packed, got, plain;
        nn::convert_packing(in, packed, s.ic % pack_in == 0 ? pack_in : 1, opt);
        ASSERT_EQ(layer->forward(packed, got, opt), 0) << name;
        EXPECT_TRUE(pack_out || got.elempack == 1) << name;
        nn::convert_packing(got, plain, 1, opt);
        ASSERT_EQ(plain.c, s.oc) << name;
        ASSERT_EQ(plain.w, want.out.w) << name;
        ASSERT_EQ(plain.h, want.out.h) << name;
        const double share = worst_share(plain, want);
        EXPECT_LT(share, kShare) << name << ", pack " << pack_in << (pack_out ? " to pack" : " to plain");
        worst = std::max(worst, share);
      }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("worst_error_share", text);
}

// Each tile is computed alone: the threads change nothing, bit for bit.
TEST(WinogradConvolution, ThreadsGiveTheSameBits) {
  const Shape s{61, 47, 64, 32, 1, 1, 1, 1, 2, true};
  std::mt19937 rng(4);
  const nn::Mat in = random_mat(rng, s.w, s.h, s.ic), w = random_mat(rng, 9 * s.ic * s.oc),
                bias = random_mat(rng, s.oc);
  auto layer = convolution(s, w, bias);
  ASSERT_NE(layer, nullptr);
  nn::Mat first;
  for (int threads : {1, 2, 4, 7}) {
    nn::Option opt;
    opt.num_threads = threads;
    nn::Mat got, plain;
    ASSERT_EQ(layer->forward(in, got, opt), 0);
    nn::convert_packing(got, plain, 1, opt);
    if (first.empty()) {
      first = plain;
      continue;
    }
    EXPECT_EQ(zenko::test::max_diff(plain, first), 0.f) << threads << " threads";
  }
}

}  // namespace
