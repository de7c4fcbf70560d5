// Kernels whose work per output value grows with a blob's extent (pooling
// over large windows, long inner products, convolutions over many input
// channels) against their CPU layers, at extents on both sides of 65,535
// terms per output value: a software device stops any shader loop there.
//
// Every input and weight is a multiple of 1/4 within [-2, 3], so every sum
// these layers form is exact in float whatever the order of its terms: a
// multiple of 1/16 below 2^20 (products), or of 1/4 below 2^22 (pooling). The results may differ only by the
// last roundings: the average's division (a few ulps; split sums divide each
// part, one more rounding per part), and with 16-bit storage the store of
// the result in a half float (within one of its ulps, 2^-10 relative,
// whichever way the device rounds).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "nn/vulkan/vk_group_reduce.h"
#include "tests/nn/vulkan/vulkan_compare.h"

namespace zenko::test {
namespace {

using tools::LayerParam;
using tools::NetWriter;
using tools::WeightStorage;

// Multiples of 1/4 in [lo, hi].
float quarter(std::mt19937& rng, float lo, float hi) {
  std::uniform_int_distribution<int> steps(static_cast<int>(lo * 4), static_cast<int>(hi * 4));
  return steps(rng) / 4.f;
}

std::vector<float> quarters(std::mt19937& rng, size_t n) {
  std::vector<float> v(n);
  for (float& x : v) x = quarter(rng, -2.f, 2.f);
  return v;
}

// Values in [-1, 2] (a mean well away from 0, so a partial sum shows), with
// each channel's largest value, 3, at its last element: a maximum or a sum
// that stops early misses it.
nn::Mat quarter_mat(std::mt19937& rng, int w, int h, int c) {
  nn::Mat m = filled_mat(w, h, c, [&] { return quarter(rng, -1.f, 2.f); });
  for (int q = 0; q < m.c; ++q) static_cast<float*>(m.data)[q * m.cstep + m.w * m.h * m.d - 1] = 3.f;
  return m;
}

// The mean absolute value, which bounds the rounding of an average.
float mean_abs(const nn::Mat& m) {
  double sum = 0;
  size_t n = 0;
  for (int q = 0; q < m.c; ++q) {
    const float* p = static_cast<const float*>(m.data) + q * m.cstep;
    for (int i = 0; i < m.w * m.h * m.d; ++i, ++n) sum += std::fabs(p[i]);
  }
  return static_cast<float>(sum / std::max<size_t>(n, 1));
}

struct ReductionCase {
  const char* label;
  const char* type;
  std::vector<LayerParam> params;
  std::array<int, 3> input;          // w, h, c (0 for fewer dimensions)
  std::vector<size_t> weights = {};  // sizes of the weight blobs, filled with quarters
};

class ReductionKernelTest : public VulkanLayerTest, public testing::WithParamInterface<ReductionCase> {};

TEST_P(ReductionKernelTest, MatchesTheCpuLayer) {
  const ReductionCase& c = GetParam();
  std::mt19937 rng(29);
  NetWriter w;
  w.layer("Input", "input", {}, {"in"});
  w.layer(c.type, "op", {"in"}, {"out"}, c.params);
  for (size_t i = 0; i < c.weights.size(); ++i)
    w.weights(quarters(rng, c.weights[i]), i == 0 ? WeightStorage::Float32 : WeightStorage::Raw);
  const nn::Mat in = quarter_mat(rng, c.input[0], c.input[1], c.input[2]);
  const float rounding_scale = std::max(1.f, mean_abs(in));
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
    EXPECT_EQ(both.device_layers, std::vector<std::string>{"op"});
    // 16 ulps of float for the divisions, one of a half float for the store.
    const float tolerance = std::max(rounding_scale, max_abs(both.cpu)) * (fp16 ? 0x1p-10f : 0x1p-19f);
    EXPECT_LE(max_diff(both.cpu, both.gpu), tolerance) << c.label << " fp16 " << fp16;
  }
}

// Pooling parameters: 0 type (0 max, 1 average), 1/11 kernel, 2/12 stride,
// 3 pads, 4 global, 5 pad mode, 7 adaptive with 8/18 the output size.
INSTANTIATE_TEST_SUITE_P(
    All, ReductionKernelTest,
    testing::Values(
        ReductionCase{"GlobalAvg255", "Pooling", {{0, 1}, {4, 1}}, {255, 255, 3}},
        ReductionCase{"GlobalAvg300", "Pooling", {{0, 1}, {4, 1}}, {300, 300, 3}},
        ReductionCase{"GlobalAvg1024x768", "Pooling", {{0, 1}, {4, 1}}, {1024, 768, 2}},
        ReductionCase{"GlobalMax300", "Pooling", {{0, 0}, {4, 1}}, {300, 300, 3}},
        ReductionCase{"GlobalMax1024x768", "Pooling", {{0, 0}, {4, 1}}, {1024, 768, 2}},
        ReductionCase{"AdaptiveAvg1024x768", "Pooling", {{0, 1}, {7, 1}, {8, 3}, {18, 2}}, {1024, 768, 2}},
        ReductionCase{"AdaptiveMax300", "Pooling", {{0, 0}, {7, 1}, {8, 2}, {18, 2}}, {300, 300, 2}},
        ReductionCase{
            "WindowAvg400x300", "Pooling", {{0, 1}, {1, 400}, {11, 300}, {2, 200}, {12, 150}}, {1024, 768, 2}},
        ReductionCase{"WindowMax300", "Pooling", {{0, 0}, {1, 300}, {2, 300}, {5, 1}}, {300, 300, 2}},
        // Corner windows wholly in the padding: no values, average 0.
        ReductionCase{"WindowAvgPaddedCorners", "Pooling", {{0, 1}, {1, 40}, {2, 40}, {3, 45}}, {100, 100, 2}},
        // InnerProduct: 0 outputs, 1 bias, 2 weight count, 9/10 activation (leaky ReLU by 1/2).
        ReductionCase{"InnerProduct2048", "InnerProduct", {{0, 5}, {1, 1}, {2, 5 * 2048}}, {2048, 0, 0}, {5 * 2048, 5}},
        ReductionCase{"InnerProduct40000",
                      "InnerProduct",
                      {{0, 4}, {1, 1}, {2, 4 * 40000}, {9, 2}, {10, std::vector<float>{0.5f}}},
                      {40000, 0, 0},
                      {4 * 40000, 4}},
        ReductionCase{"InnerProduct100000",
                      "InnerProduct",
                      {{0, 3}, {1, 1}, {2, 3 * 100000}, {9, 2}, {10, std::vector<float>{0.5f}}},
                      {100000, 0, 0},
                      {3 * 100000, 3}},
        ReductionCase{
            "InnerProductRows70000", "InnerProduct", {{0, 2}, {1, 1}, {2, 2 * 70000}}, {70000, 3, 0}, {2 * 70000, 2}},
        ReductionCase{
            "InnerProductFlattened", "InnerProduct", {{0, 2}, {2, 2 * 300 * 300}}, {300, 300, 1}, {2 * 300 * 300}},
        // Convolution: 0 outputs, 1 kernel, 3 stride, 4 pad, 5 bias, 6 weight count.
        ReductionCase{"Conv3x3Over8000Channels",
                      "Convolution",
                      {{0, 4}, {1, 3}, {4, 1}, {5, 1}, {6, 4 * 8000 * 9}},
                      {5, 4, 8000},
                      {4 * 8000 * 9, 4}},
        ReductionCase{"GroupedConv3x3Over16000Channels",
                      "ConvolutionDepthWise",
                      {{0, 4}, {1, 3}, {4, 1}, {5, 1}, {6, 4 * 8000 * 9}, {7, 2}},
                      {3, 3, 16000},
                      {4 * 8000 * 9, 4}},
        ReductionCase{
            "Conv1x1Over70000Channels", "Convolution", {{0, 2}, {1, 1}, {6, 2 * 70000}}, {2, 2, 70000}, {2 * 70000}},
        ReductionCase{"Deconv3x3Over8000Channels",
                      "Deconvolution",
                      {{0, 2}, {1, 3}, {3, 2}, {5, 1}, {6, 2 * 8000 * 9}},
                      {3, 3, 8000},
                      {2 * 8000 * 9, 2}},
        ReductionCase{"Deconv1x1Over70000Channels",
                      "Deconvolution",
                      {{0, 2}, {1, 1}, {6, 2 * 70000}},
                      {2, 2, 70000},
                      {2 * 70000}}),
    [](const testing::TestParamInfo<ReductionCase>& info) { return std::string(info.param.label); });

TEST(ReductionGroupSize, IsThePowerOfTwoTheDeviceLimitsAllow) {
  const struct {
    std::uint32_t size_x, invocations, shared_bytes;
    int want;
  } cases[] = {
      {1024, 1024, 49152, 256},  // capped at 256
      {128, 128, 16384, 128},    // Vulkan's guaranteed minimums
      {1024, 192, 49152, 128},   // invocations
      {64, 1024, 49152, 64},     // workgroup width
      {1024, 1024, 512, 128},    // shared memory: one float per invocation
      {16, 1024, 49152, 0},      // below any conforming device
  };
  for (const auto& c : cases) {
    nn::GpuInfo info;
    info.limits.maxComputeWorkGroupSize[0] = c.size_x;
    info.limits.maxComputeWorkGroupInvocations = c.invocations;
    info.limits.maxComputeSharedMemorySize = c.shared_bytes;
    EXPECT_EQ(nn::reduction_group_size(info), c.want) << c.size_x << " " << c.invocations << " " << c.shared_bytes;
  }
}

// The layers that reduce along an axis or a plane without a kernel of their
// own run on the CPU between device layers, at the same extents.
TEST_F(VulkanLayerTest, ReducingLayersWithoutAKernelRunOnTheCpuInADeviceNetwork) {
  const struct {
    const char* label;
    const char* type;
    std::vector<LayerParam> params;
    std::array<int, 3> input;
  } cases[] = {
      {"SoftmaxAxis100000", "Softmax", {{0, 0}}, {100000, 0, 0}},
      {"ReductionMeanOfAPlane", "Reduction", {{0, 3}, {1, 0}, {3, std::vector<int>{1, 2}}, {4, 1}}, {300, 300, 2}},
      {"InstanceNorm", "InstanceNorm", {{0, 2}, {2, 0}}, {300, 300, 2}},
      {"GroupNorm", "GroupNorm", {{0, 1}, {1, 2}, {3, 0}}, {300, 300, 2}},
      {"LayerNorm", "LayerNorm", {{0, 100000}, {2, 0}}, {100000, 2, 0}},
      {"NormalizeAcrossThePlane", "Normalize", {{0, 1}, {1, 1}}, {300, 300, 2}},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(31);
    NetWriter w;
    w.layer("Input", "input", {}, {"in"});
    w.layer("BinaryOp", "before", {"in"}, {"a"}, {{0, 2}, {1, 1}, {2, 1.f}});
    w.layer(c.type, "op", {"a"}, {"b"}, c.params);
    w.layer("BinaryOp", "after", {"b"}, {"out"}, {{0, 2}, {1, 1}, {2, 1.f}});
    const nn::Mat in = quarter_mat(rng, c.input[0], c.input[1], c.input[2]);
    for (bool fp16 : {false, true}) {
      const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
      EXPECT_EQ(both.device_layers, (std::vector<std::string>{"before", "after"})) << c.label;
      // The CPU layer sees the same values (quarters are exact in half
      // floats); 16-bit storage rounds its results once.
      EXPECT_LE(max_diff(both.cpu, both.gpu), fp16 ? std::max(1.f, max_abs(both.cpu)) * 0x1p-11f : 0.f)
          << c.label << " fp16 " << fp16;
    }
  }
}

}  // namespace
}  // namespace zenko::test
