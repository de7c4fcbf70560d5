// BinaryOp, Eltwise, Concat, Crop, PixelShuffle, Padding, the per-channel layers,
// Pooling and Interp kernels against their CPU layers.
#include <gtest/gtest.h>

#include <array>

#include "tests/nn/vulkan/vulkan_compare.h"
#include "tests/support/float_tolerance.h"

namespace zenko::test {
namespace {

using tools::LayerParam;
using tools::NetWriter;
using tools::WeightStorage;

// One parameterised case: a layer type with its numbered parameters, one input shape per bottom
// blob, and optional weight blobs.
struct LayerCase {
  const char* label;
  const char* type;
  std::vector<LayerParam> params;
  std::vector<std::array<int, 3>> inputs;        // w, h, c (0 for fewer dimensions)
  std::vector<std::vector<float>> weights = {};  // raw blobs
  // The range of the random inputs. Division cases raise it to [0.5, 2] and pow cases to [0.1, 2],
  // keeping divisors and bases positive and away from 0.
  float lo = -1.f, hi = 1.f;
};

// VulkanLayerTest provides the suite-level lavapipe setup; the parameter supplies the case.
class SpatialKernelTest : public VulkanLayerTest, public testing::WithParamInterface<LayerCase> {};

// Writes one Input layer per input shape, named in0, in1, … in that order, then the layer under
// test reading all of them as bottoms. The order decides operand roles, such as the second input
// being a BinaryOp's right operand or Crop's reference. The network is run on the CPU and on the
// device with each storage mode.
TEST_P(SpatialKernelTest, MatchesTheCpuLayer) {
  const LayerCase& c = GetParam();
  // A fixed seed gives the same inputs on every run. The inputs are drawn once, before the storage
  // loop, so both runs of both modes see identical values.
  std::mt19937 rng(17);
  NetWriter w;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, nn::Mat>> inputs;
  for (size_t i = 0; i < c.inputs.size(); i++) {
    names.push_back("in" + std::to_string(i));
    w.layer("Input", "input" + std::to_string(i), {}, {names.back()});
    inputs.emplace_back(names.back(), random_mat(rng, c.inputs[i][0], c.inputs[i][1], c.inputs[i][2], c.lo, c.hi));
  }
  w.layer(c.type, "op", names, {"out"}, c.params);
  // Weight blobs are appended in the order the case lists them, as raw floats.
  for (const auto& blob : c.weights) w.weights(blob, WeightStorage::Raw);
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, inputs, "out", fp16);
    // If the layer had no device kernel it would run on the CPU in both runs; requiring exactly
    // "op" here keeps the comparison from passing trivially.
    EXPECT_EQ(both.device_layers, std::vector<std::string>{"op"});
    // 32-bit: the longest sum is the global average's 99 values within
    // [-1, 1], on each side within 99 roundings of their magnitude, over 99;
    // the Vulkan specification holds pow and division to a few ulps.
    // 16-bit storage rounds to 11 significant bits: 0.01 is ten of its ulps.
    EXPECT_LE(max_diff(both.cpu, both.gpu),
              (fp16 ? 0.01 : 2 * zenko::test::floatSumError(99, 99) / 99) * std::max(1.f, max_abs(both.cpu)))
        << c.label << " fp16 " << fp16;
  }
}

// Its 4 channels match the four-value per-channel weight blobs of the cases below; its plane holds
// 99 values.
const std::array<int, 3> kImage{11, 9, 4};

// The name generator uses each label as the test name, so labels must be unique and made only of
// letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(
    All, SpatialKernelTest,
    testing::Values(
        LayerCase{"AddSameShape", "BinaryOp", {{0, 0}}, {kImage, kImage}},
        LayerCase{"MulPerChannel", "BinaryOp", {{0, 2}}, {kImage, {4, 0, 0}}},
        LayerCase{"SubRowBroadcast", "BinaryOp", {{0, 1}}, {kImage, {11, 1, 1}}},
        LayerCase{"RDivBroadcastBothWays", "BinaryOp", {{0, 8}}, {{11, 1, 4}, {1, 9, 4}}, {}, 0.5f, 2.f},
        LayerCase{"Max2d", "BinaryOp", {{0, 4}}, {{7, 5, 0}, {7, 5, 0}}},
        LayerCase{"PowScalar", "BinaryOp", {{0, 6}, {1, 1}, {2, 1.5f}}, {kImage}, {}, 0.1f, 2.f},
        LayerCase{"RSubScalar", "BinaryOp", {{0, 7}, {1, 1}, {2, 3.f}}, {kImage}},
        LayerCase{"DivSameShape", "BinaryOp", {{0, 3}}, {kImage, kImage}, {}, 0.5f, 2.f},
        LayerCase{"MinPerChannel", "BinaryOp", {{0, 5}}, {kImage, {4, 0, 0}}},
        LayerCase{"RPowScalar", "BinaryOp", {{0, 9}, {1, 1}, {2, 1.5f}}, {kImage}, {}, 0.1f, 2.f},
        LayerCase{"Atan2SameShape", "BinaryOp", {{0, 10}}, {kImage, kImage}},
        LayerCase{"RAtan2RowBroadcast", "BinaryOp", {{0, 11}}, {kImage, {11, 1, 1}}},
        LayerCase{"EltwiseSumCoeffs",
                  "Eltwise",
                  {{0, 1}, {1, std::vector<float>{0.5f, -2.f, 3.f}}},
                  {kImage, kImage, kImage}},
        LayerCase{"EltwiseProd", "Eltwise", {{0, 0}}, {kImage, kImage}},
        LayerCase{"EltwiseMax", "Eltwise", {{0, 2}}, {kImage, kImage, kImage}},
        LayerCase{"ConcatChannels", "Concat", {{0, 0}}, {{11, 9, 3}, {11, 9, 5}}},
        LayerCase{"ConcatRows", "Concat", {{0, 1}}, {{11, 4, 3}, {11, 7, 3}}},
        LayerCase{"ConcatColumns", "Concat", {{0, -1}}, {{5, 9, 3}, {8, 9, 3}, {2, 9, 3}}},
        LayerCase{"Concat1d", "Concat", {{0, 0}}, {{5, 0, 0}, {9, 0, 0}}},
        LayerCase{"CropOffsetsAndSizes", "Crop", {{0, 2}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {5, 2}}, {kImage}},
        LayerCase{"CropFarOffsets", "Crop", {{0, 1}, {1, 2}, {6, 3}, {7, 1}}, {kImage}},
        LayerCase{"CropStartsEnds",
                  "Crop",
                  {{9, std::vector<int>{1, -2}}, {10, std::vector<int>{-1, 100}}, {11, std::vector<int>{0, 2}}},
                  {kImage}},
        LayerCase{"CropToReference", "Crop", {{0, 3}, {1, 2}}, {kImage, {5, 4, 1}}},
        LayerCase{"PixelShuffle2", "PixelShuffle", {{0, 2}}, {{7, 5, 12}}},
        LayerCase{"PixelShuffle3Mode1", "PixelShuffle", {{0, 3}, {1, 1}}, {{4, 6, 18}}},
        LayerCase{"PadConstant", "Padding", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 0.25f}}, {kImage}},
        LayerCase{
            "PadReplicateChannels", "Padding", {{0, 2}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {7, 1}, {8, 2}}, {kImage}},
        LayerCase{"PadReflect", "Padding", {{0, 3}, {1, 3}, {2, 4}, {3, 4}, {4, 2}}, {kImage}},
        LayerCase{
            "PadPerChannel", "Padding", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {6, 4}}, {kImage}, {{1.f, 2.f, 3.f, 4.f}}},
        LayerCase{"BatchNorm",
                  "BatchNorm",
                  {{0, 4}, {1, 0.001f}},
                  {kImage},
                  {{1.f, 0.5f, 2.f, -1.f}, {0.1f, 0.f, -0.2f, 0.3f}, {1.f, 0.25f, 4.f, 0.5f}, {0.f, 1.f, -1.f, 2.f}}},
        LayerCase{"BatchNormRows",
                  "BatchNorm",
                  {{0, 5}},
                  {{7, 5, 0}},
                  {{1.f, 2.f, 3.f, 4.f, 5.f},
                   {0.f, 0.f, 0.f, 0.f, 0.f},
                   {1.f, 1.f, 1.f, 1.f, 1.f},
                   {1.f, 0.f, 0.f, 0.f, 1.f}}},
        LayerCase{
            "ScaleWithBias", "Scale", {{0, 4}, {1, 1}}, {kImage}, {{2.f, -1.f, 0.5f, 3.f}, {0.1f, 0.2f, 0.3f, 0.4f}}},
        LayerCase{"Bias1d", "Bias", {{0, 6}}, {{6, 0, 0}}, {{1.f, 2.f, 3.f, 4.f, 5.f, 6.f}}},
        LayerCase{"PReLUPerChannel", "PReLU", {{0, 4}}, {kImage}, {{0.1f, 0.2f, 0.3f, 0.4f}}},
        LayerCase{"PReLUShared", "PReLU", {{0, 1}}, {kImage}, {{0.25f}}},
        LayerCase{"MaxPool2x2", "Pooling", {{0, 0}, {1, 2}, {2, 2}}, {kImage}},
        LayerCase{"AvgPool3x3Pad", "Pooling", {{0, 1}, {1, 3}, {2, 1}, {3, 1}}, {kImage}},
        LayerCase{"AvgPoolIncludePadFull", "Pooling", {{0, 1}, {1, 3}, {2, 2}, {3, 1}, {6, 1}}, {kImage}},
        LayerCase{"MaxPoolSameLower", "Pooling", {{0, 0}, {1, 3}, {2, 2}, {5, 3}}, {kImage}},
        LayerCase{"AvgPoolValid", "Pooling", {{0, 1}, {1, 2}, {2, 3}, {5, 1}}, {kImage}},
        LayerCase{"GlobalAvgPool", "Pooling", {{0, 1}, {4, 1}}, {kImage}},
        LayerCase{"GlobalMaxPool", "Pooling", {{0, 0}, {4, 1}}, {kImage}},
        LayerCase{"AdaptiveAvgPool", "Pooling", {{0, 1}, {7, 1}, {8, 3}, {18, 2}}, {kImage}},
        LayerCase{"NearestX2", "Interp", {{0, 1}, {1, 2.f}, {2, 2.f}}, {kImage}},
        LayerCase{"BilinearScale", "Interp", {{0, 2}, {1, 1.5f}, {2, 0.7f}}, {kImage}},
        LayerCase{"BicubicX3", "Interp", {{0, 3}, {1, 3.f}, {2, 3.f}}, {kImage}},
        LayerCase{"BilinearFixedAligned", "Interp", {{0, 2}, {3, 13}, {4, 17}, {6, 1}}, {kImage}},
        LayerCase{"BicubicToReference", "Interp", {{0, 3}, {5, 1}}, {kImage, {15, 20, 1}}}),
    [](const testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zenko::test
