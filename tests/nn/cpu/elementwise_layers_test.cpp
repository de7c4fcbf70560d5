// Activations, UnaryOp, per-channel affine layers, BinaryOp and Eltwise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"
#include "tests/support/float_tolerance.h"

namespace {

using zenko::test::floatSumError;
using zenko::test::kFloatRounding;
using zenko::test::max_diff;
using zenko::test::random_mat;

TEST(ElementwiseLayersTest, ActivationsFollowTheirFormulas) {
  struct Case {
    const char* type;
    std::vector<std::pair<int, float>> params;
    std::function<float(float)> f;
  } cases[] = {
      {"ReLU", {}, [](float x) { return x > 0 ? x : 0.f; }},
      {"ReLU", {{0, 0.1f}}, [](float x) { return x > 0 ? x : 0.1f * x; }},
      {"Clip", {{0, -0.5f}, {1, 0.25f}}, [](float x) { return std::min(std::max(x, -0.5f), 0.25f); }},
      {"Sigmoid", {}, [](float x) { return 1 / (1 + std::exp(-x)); }},
      {"TanH", {}, [](float x) { return std::tanh(x); }},
      {"HardSigmoid", {}, [](float x) { return std::min(std::max(0.2f * x + 0.5f, 0.f), 1.f); }},
      {"HardSwish", {{0, 1.f / 6}, {1, 0.5f}}, [](float x) { return x * std::min(std::max(x / 6 + 0.5f, 0.f), 1.f); }},
      {"Swish", {}, [](float x) { return x / (1 + std::exp(-x)); }},
      {"Mish", {}, [](float x) { return x * std::tanh(std::log(1 + std::exp(x))); }},
      {"GELU", {}, [](float x) { return 0.5f * x * (1 + std::erf(x / std::sqrt(2.f))); }},
      {"ELU", {{0, 0.3f}}, [](float x) { return x < 0 ? 0.3f * (std::exp(x) - 1) : x; }},
      {"Dropout", {{0, 0.5f}}, [](float x) { return 0.5f * x; }},
  };
  std::mt19937 rng(5);
  nn::Mat in = random_mat(rng, 7, 5, 3, -4.f, 4.f);
  for (const auto& c : cases) {
    nn::ParamDict pd;
    for (auto [id, v] : c.params) pd.set(id, v);
    nn::Mat got = zenko::test::run_layer1(c.type, pd, {}, in);
    nn::Mat want = in.clone();
    for (int q = 0; q < 3; q++)
      for (int i = 0; i < 35; i++) want.channel(q)[i] = c.f(in.channel(q)[i]);
    // The same C-library functions on both sides, composed alike but for a
    // few roundings (x / 6 against x times 1/6, log1p against log of 1 + e):
    // a few ulps of outputs below 4.
    EXPECT_LT(max_diff(got, want), 8 * kFloatRounding * 4) << c.type;
  }
}

TEST(ElementwiseLayersTest, UnaryOpTable) {
  const std::function<float(float)> ops[] = {[](float x) { return std::fabs(x); },
                                             [](float x) { return -x; },
                                             [](float x) { return std::floor(x); },
                                             [](float x) { return std::ceil(x); },
                                             [](float x) { return x * x; },
                                             [](float x) { return std::sqrt(x); },
                                             [](float x) { return 1 / std::sqrt(x); },
                                             [](float x) { return std::exp(x); },
                                             [](float x) { return std::log(x); },
                                             [](float x) { return std::sin(x); },
                                             [](float x) { return std::cos(x); },
                                             [](float x) { return std::tan(x); },
                                             [](float x) { return std::asin(x); },
                                             [](float x) { return std::acos(x); },
                                             [](float x) { return std::atan(x); },
                                             [](float x) { return 1 / x; },
                                             [](float x) { return std::tanh(x); }};
  std::mt19937 rng(6);
  nn::Mat in = random_mat(rng, 9, 2, 2, 0.05f, 0.95f);
  for (int op = 0; op < 17; op++) {
    nn::ParamDict pd;
    pd.set(0, op);
    nn::Mat want = in.clone();
    for (int q = 0; q < 2; q++)
      for (int i = 0; i < 18; i++) want.channel(q)[i] = ops[op](in.channel(q)[i]);
    // One call of the same C-library function on each side: two ulps of the
    // largest output (1 / 0.05).
    EXPECT_LT(max_diff(zenko::test::run_layer1("UnaryOp", pd, {}, in), want), 4 * kFloatRounding * 20) << op;
  }
}

TEST(ElementwiseLayersTest, PerChannelAffineLayers) {
  std::mt19937 rng(7);
  nn::Mat in = random_mat(rng, 4, 3, 2);
  nn::ParamDict bn;
  bn.set(0, 2), bn.set(1, 0.01f);
  nn::Mat slope = zenko::test::vec({2.f, 0.5f}), mean = zenko::test::vec({0.1f, -0.2f}),
          var = zenko::test::vec({4.f, 0.25f}), bias = zenko::test::vec({1.f, -1.f});
  nn::Mat got = zenko::test::run_layer1("BatchNorm", bn, {slope, mean, var, bias}, in);
  nn::ParamDict scale;
  scale.set(0, 2), scale.set(1, 1);
  nn::Mat scaled = zenko::test::run_layer1("Scale", scale, {slope, bias}, in);
  nn::ParamDict pr;
  pr.set(0, 2);
  nn::Mat prelu = zenko::test::run_layer1("PReLU", pr, {slope}, in);
  // The library folds batch normalisation into one product and sum per
  // value; written out here it takes six roundings, of terms below 5 in all.
  const double normalised = floatSumError(6, 5);
  for (int q = 0; q < 2; q++)
    for (int i = 0; i < 12; i++) {
      const float x = in.channel(q)[i];
      EXPECT_NEAR(got.channel(q)[i], (x - mean[q]) / std::sqrt(var[q] + 0.01f) * slope[q] + bias[q], normalised);
      // The same product and sum on both sides.
      EXPECT_FLOAT_EQ(scaled.channel(q)[i], x * slope[q] + bias[q]);
      EXPECT_FLOAT_EQ(prelu.channel(q)[i], x < 0 ? x * slope[q] : x);
    }
  // Weights for the wrong channel count are refused at run time.
  EXPECT_TRUE(zenko::test::run_layer1("BatchNorm", bn, {slope, mean, var, bias}, random_mat(rng, 4, 3, 3)).empty());
}

float binary(int op, float a, float b) {
  switch (op) {
    case 0:
      return a + b;
    case 1:
      return a - b;
    case 2:
      return a * b;
    case 3:
      return a / b;
    case 4:
      return std::max(a, b);
    case 5:
      return std::min(a, b);
    case 6:
      return std::pow(a, b);
    case 7:
      return b - a;
    case 8:
      return b / a;
    case 9:
      return std::pow(b, a);
    case 10:
      return std::atan2(a, b);
    default:
      return std::atan2(b, a);
  }
}

TEST(ElementwiseLayersTest, BinaryOpBroadcasts) {
  std::mt19937 rng(8);
  nn::Mat a3 = random_mat(rng, 5, 4, 3, 0.5f, 2.f);
  struct Case {
    nn::Mat b;
    std::function<float(int, int, int)> at;  // b's value for (c, y, x)
  };
  nn::Mat same = random_mat(rng, 5, 4, 3, 0.5f, 2.f), per_channel = random_mat(rng, 3, 0, 0, 0.5f, 2.f),
          plane = random_mat(rng, 5, 4, 0, 0.5f, 2.f), row = random_mat(rng, 5, 1, 1, 0.5f, 2.f),
          scalar = random_mat(rng, 1, 0, 0, 0.5f, 2.f), column = random_mat(rng, 1, 4, 3, 0.5f, 2.f),
          rows = random_mat(rng, 4, 3, 0, 0.5f, 2.f);
  Case cases[] = {
      {same, [&](int c, int y, int x) { return same.channel(c).row(y)[x]; }},
      {per_channel, [&](int c, int, int) { return per_channel[c]; }},
      {plane, [&](int, int y, int x) { return plane.row(y)[x]; }},
      {row, [&](int, int, int x) { return row[x]; }},
      {scalar, [&](int, int, int) { return scalar[0]; }},
      {column, [&](int c, int y, int) { return column.channel(c).row(y)[0]; }},
      // A lower rank lines up with the outer axes: [h, c] gives one value per row of each channel.
      {rows, [&](int c, int y, int) { return rows.row(c)[y]; }},
  };
  for (int op = 0; op < 12; op++)
    for (size_t k = 0; k < std::size(cases); k++) {
      nn::ParamDict pd;
      pd.set(0, op);
      std::vector<nn::Mat> out;
      ASSERT_EQ(zenko::test::run_layer("BinaryOp", pd, {}, {a3, cases[k].b}, out), 0) << op << " case " << k;
      nn::Mat want(5, 4, 3);
      for (int c = 0; c < 3; c++)
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 5; x++)
            want.channel(c).row(y)[x] = binary(op, a3.channel(c).row(y)[x], cases[k].at(c, y, x));
      // One operation of the same C library on each side, on values in
      // [0.5, 2]: two ulps of the largest result (2 to the power 2).
      EXPECT_LT(max_diff(out[0], want), 4 * kFloatRounding * 4) << op << " case " << k;
    }
  // A [c] vector scales channels even when c equals w (squeeze-and-excitation on a square-ish map).
  nn::Mat cube = random_mat(rng, 3, 2, 3), gains = zenko::test::vec({2.f, 3.f, 5.f});
  nn::ParamDict mul;
  mul.set(0, 2);
  for (const bool vector_first : {false, true}) {
    std::vector<nn::Mat> scaled;
    ASSERT_EQ(zenko::test::run_layer(
                  "BinaryOp", mul, {},
                  vector_first ? std::vector<nn::Mat>{gains, cube} : std::vector<nn::Mat>{cube, gains}, scaled),
              0);
    for (int c = 0; c < 3; c++)
      for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(scaled[0].channel(c)[i], cube.channel(c)[i] * gains[c]) << c;
  }
  // The operand may also come first, and with a scalar parameter.
  nn::ParamDict sub_scalar;
  sub_scalar.set(0, 1), sub_scalar.set(1, 1), sub_scalar.set(2, 2.f);
  nn::Mat got = zenko::test::run_layer1("BinaryOp", sub_scalar, {}, a3);
  EXPECT_FLOAT_EQ(got.channel(2)[7], a3.channel(2)[7] - 2.f);
  std::vector<nn::Mat> out;
  nn::ParamDict add;
  EXPECT_NE(zenko::test::run_layer("BinaryOp", add, {}, {a3, random_mat(rng, 3, 4, 3)}, out), 0);  // 5 vs 3
}

TEST(ElementwiseLayersTest, EltwiseSumProdMax) {
  std::mt19937 rng(9);
  nn::Mat a = random_mat(rng, 6, 2, 2), b = random_mat(rng, 6, 2, 2), c = random_mat(rng, 6, 2, 2);
  for (int op = 0; op < 3; op++) {
    nn::ParamDict pd;
    pd.set(0, op);
    if (op == 1) pd.set(1, zenko::test::vec({1.f, -2.f, 0.5f}));
    std::vector<nn::Mat> out;
    ASSERT_EQ(zenko::test::run_layer("Eltwise", pd, {}, {a, b, c}, out), 0);
    for (int q = 0; q < 2; q++)
      for (int i = 0; i < 12; i++) {
        float x = a.channel(q)[i], y = b.channel(q)[i], z = c.channel(q)[i];
        float want = op == 0 ? x * y * z : (op == 1 ? x - 2 * y + 0.5f * z : std::max({x, y, z}));
        // At most three terms within [-2, 2], summed or multiplied in either order.
        EXPECT_NEAR(out[0].channel(q)[i], want, floatSumError(3, 3.5)) << op;
      }
  }
}

}  // namespace
