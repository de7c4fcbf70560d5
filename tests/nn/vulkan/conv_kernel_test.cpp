// Convolution-family and InnerProduct kernels against their CPU layers.
#include <gtest/gtest.h>

#include "tests/nn/vulkan/vulkan_compare.h"
#include "tests/support/float_tolerance.h"

namespace zenko::test {
namespace {

using tools::LayerParam;
using tools::NetWriter;
using tools::WeightStorage;
using zenko::test::floatSumError;

// One convolution-family layer configuration, run on the CPU and on the device.
struct ConvCase {
  const char* label;
  const char* type;
  int inc, inw, inh;
  int outc, kernel, group;        // group only for the depth-wise types
  std::vector<LayerParam> extra;  // stride, dilation, pads, activation, ...
  // When true, parameter 5 is set to 1 and outc raw bias values are written after the weights.
  bool bias;
  // Storage form of the main weights only; the bias is always written Raw.
  WeightStorage storage;
};

class ConvKernelTest : public VulkanLayerTest, public testing::WithParamInterface<ConvCase> {};

TEST_P(ConvKernelTest, MatchesTheCpuLayer) {
  const ConvCase& c = GetParam();
  // A fixed seed makes the weights and the input the same on every run.
  std::mt19937 rng(11);
  // Matches both "ConvolutionDepthWise" and "DeconvolutionDepthWise".
  const bool grouped = std::string(c.type).find("DepthWise") != std::string::npos;
  const int group = grouped ? c.group : 1;
  // Evaluated left to right. For "Grouped": 3*3*4 = 36, divided by the group of 2 gives 18, times
  // 6 outputs gives 108.
  const int weight_count = c.kernel * c.kernel * c.inc / group * c.outc;
  // Id 0 takes outc, 1 the kernel size, 5 the bias flag and 6 the weight count. The case's extra
  // entries are appended after these.
  std::vector<LayerParam> params{{0, c.outc}, {1, c.kernel}, {5, c.bias ? 1 : 0}, {6, weight_count}};
  if (grouped) params.push_back({7, group});
  params.insert(params.end(), c.extra.begin(), c.extra.end());
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer(c.type, "conv", {"in"}, {"out"}, params);
  // The weights come first in the model bytes, followed by the bias when there is one.
  w.weights(random_values(rng, weight_count), c.storage);
  if (c.bias) w.weights(random_values(rng, c.outc), WeightStorage::Raw);
  const nn::Mat in = random_mat(rng, c.inw, c.inh, c.inc);
  // Each case runs twice: 32-bit storage first, then 16-bit.
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
    // Only the convolution itself must run on the device; Input is not listed.
    EXPECT_EQ(both.device_layers, std::vector<std::string>{"conv"});
    // 32-bit: each output's products (at most k x k per input channel of its
    // group) and bias, all within [-1, 1], added in each device's own order;
    // the activations scale a difference by at most 1.5 and round a few
    // times more. 16-bit storage rounds inputs, weights and outputs to 11
    // significant bits, a relative 5e-4 each.
    const int terms = c.kernel * c.kernel * c.inc / group + 1;
    // For "Conv3x3Pad1ReLU": terms = 3*3*3 + 1 = 28, so the 32-bit bound is 3 * floatSumError(28,
    // 32). In 16-bit it is 1% of the largest CPU magnitude, and never below 0.01.
    const double tolerance = fp16 ? 0.01 * std::max(1.f, max_abs(both.cpu)) : 1.5 * 2 * floatSumError(terms, terms + 4);
    // The label and storage mode show which run failed.
    EXPECT_LE(max_diff(both.cpu, both.gpu), tolerance) << c.label << " fp16 " << fp16;
  }
}

// gtest uses each label as the test name, so labels must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    All, ConvKernelTest,
    testing::Values(
        ConvCase{"Conv3x3Pad1ReLU", "Convolution", 3, 17, 13, 8, 3, 1, {{4, 1}, {9, 1}}, true, WeightStorage::Float32},
        ConvCase{"Conv1x1", "Convolution", 5, 9, 7, 4, 1, 1, {}, false, WeightStorage::Float32},
        ConvCase{"Conv5x5Stride2Dilated",
                 "Convolution",
                 4,
                 21,
                 19,
                 6,
                 5,
                 1,
                 {{2, 2}, {3, 2}, {4, 2}},
                 true,
                 WeightStorage::Float32},
        ConvCase{
            "ConvSamePadding", "Convolution", 3, 10, 11, 5, 4, 1, {{3, 2}, {4, -233}}, true, WeightStorage::Float16},
        ConvCase{"ConvPadValueLeaky",
                 "Convolution",
                 2,
                 8,
                 8,
                 3,
                 3,
                 1,
                 {{4, 2}, {18, 0.5f}, {9, 2}, {10, std::vector<float>{0.1f}}},
                 true,
                 WeightStorage::Float32},
        ConvCase{"DepthWise3x3Clip",
                 "ConvolutionDepthWise",
                 6,
                 15,
                 12,
                 6,
                 3,
                 6,
                 {{4, 1}, {9, 3}, {10, std::vector<float>{-0.5f, 0.5f}}},
                 true,
                 WeightStorage::Float32},
        ConvCase{"Grouped", "ConvolutionDepthWise", 4, 9, 10, 6, 3, 2, {{4, 1}, {9, 4}}, true, WeightStorage::Float32},
        ConvCase{"Deconv4x4Stride2", "Deconvolution", 3, 7, 6, 4, 4, 1, {{3, 2}, {4, 1}}, true, WeightStorage::Float32},
        ConvCase{"DeconvOutputPadMish",
                 "Deconvolution",
                 2,
                 5,
                 5,
                 3,
                 3,
                 1,
                 {{3, 2}, {18, 1}, {9, 5}},
                 true,
                 WeightStorage::Float32},
        ConvCase{"DeconvOutputSize",
                 "Deconvolution",
                 2,
                 6,
                 4,
                 2,
                 3,
                 1,
                 {{3, 2}, {4, -233}, {20, 11}, {21, 8}},
                 false,
                 WeightStorage::Float32},
        ConvCase{"DeconvDepthWise",
                 "DeconvolutionDepthWise",
                 4,
                 6,
                 5,
                 4,
                 2,
                 4,
                 {{3, 2}, {9, 4}},
                 true,
                 WeightStorage::Float32}),
    [](const testing::TestParamInfo<ConvCase>& info) { return std::string(info.param.label); });

// Runs 32-bit only. There are 2 outputs, a 3x3 kernel and 3 input channels, so 54 weights drawn
// from [-100, 100] are written as int8. Parameter 8 is set to 1.
TEST_F(VulkanLayerTest, ConvolutionWithInt8WeightsMatchesTheCpuLayer) {
  // int8 storage needs the per-channel scales that follow the weights.
  std::mt19937 rng(5);
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "conv", {"in"}, {"out"}, {{0, 2}, {1, 3}, {4, 1}, {5, 0}, {6, 2 * 3 * 9}, {8, 1}});
  w.weights(random_values(rng, 2 * 3 * 9, -100.f, 100.f), WeightStorage::Int8);
  // One scale per output channel.
  w.weights({50.f, 80.f}, WeightStorage::Raw);
  w.weights({1.f}, WeightStorage::Raw);
  const nn::Mat in = random_mat(rng, 7, 6, 3);
  const BothOutputs both = run_both(w, {{"in", in}}, "out", false);
  EXPECT_EQ(both.device_layers, std::vector<std::string>{"conv"});
  // 27 products of inputs within [-1, 1] and weights within [-2, 2] once
  // scaled, added in each device's own order.
  EXPECT_LE(max_diff(both.cpu, both.gpu), 2 * floatSumError(27, 27 * 2));
}

// For "Flattened3d", num_input equals w*h*c (105). For "RowsOf2d" it equals w (12).
struct InnerProductCase {
  const char* label;
  int w, h, c;  // h, c 0 for fewer dimensions
  int num_output;
  int num_input;
  std::vector<LayerParam> extra;
};

class InnerProductKernelTest : public VulkanLayerTest, public testing::WithParamInterface<InnerProductCase> {};

TEST_P(InnerProductKernelTest, MatchesTheCpuLayer) {
  const InnerProductCase& c = GetParam();
  std::mt19937 rng(3);
  // Id 0 takes the output count, id 1 is set to 1, and id 2 takes the weight count. num_output raw
  // values follow the weights.
  std::vector<LayerParam> params{{0, c.num_output}, {1, 1}, {2, c.num_output * c.num_input}};
  params.insert(params.end(), c.extra.begin(), c.extra.end());
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("InnerProduct", "fc", {"in"}, {"out"}, params);
  w.weights(random_values(rng, c.num_output * c.num_input));
  w.weights(random_values(rng, c.num_output), WeightStorage::Raw);
  const nn::Mat in = random_mat(rng, c.w, c.h, c.c);
  // Both storage modes, as in the convolution test.
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
    EXPECT_EQ(both.device_layers, std::vector<std::string>{"fc"});
    // 32-bit: num_input products and the bias, within [-1, 1], added in each
    // device's own order; ReLU and Sigmoid do not enlarge a difference.
    // 16-bit storage as for convolutions.
    const double tolerance =
        fp16 ? 0.02 * std::max(1.f, max_abs(both.cpu)) : 2 * floatSumError(c.num_input + 1, c.num_input + 5);
    // For "Vector": the 32-bit bound is 2 * floatSumError(34, 38). For 16-bit it is 2% of the
    // largest CPU magnitude, and never below 0.02.
    EXPECT_LE(max_diff(both.cpu, both.gpu), tolerance) << c.label << " fp16 " << fp16;
  }
}

INSTANTIATE_TEST_SUITE_P(All, InnerProductKernelTest,
                         testing::Values(InnerProductCase{"Flattened3d", 5, 3, 7, 10, 5 * 3 * 7, {{9, 4}}},
                                         InnerProductCase{"Vector", 33, 0, 0, 6, 33, {}},
                                         InnerProductCase{"RowsOf2d", 12, 5, 0, 4, 12, {{9, 1}}}),
                         [](const testing::TestParamInfo<InnerProductCase>& info) {
                           // Each label becomes the test name, as for the convolution cases.
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace zenko::test
