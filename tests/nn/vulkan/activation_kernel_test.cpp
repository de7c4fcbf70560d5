// Every element-wise activation kernel against its CPU layer.
#include <gtest/gtest.h>

#include "tests/nn/vulkan/vulkan_compare.h"

namespace zenko::test {
namespace {

using tools::LayerParam;
using tools::NetWriter;

struct ActivationCase {
  const char* type;
  std::vector<LayerParam> params;
};

class ActivationKernelTest : public VulkanLayerTest, public testing::WithParamInterface<ActivationCase> {};

TEST_P(ActivationKernelTest, MatchesTheCpuLayer) {
  std::mt19937 rng(7);
  const nn::Mat in = random_mat(rng, 13, 11, 5, -6.f, 6.f);
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer(GetParam().type, "act", {"in"}, {"out"}, GetParam().params);
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
    EXPECT_EQ(both.device_layers, std::vector<std::string>{"act"});
    // 32-bit: the Vulkan specification holds the device's exp and tanh to
    // 3 + 2|x| ulps (15 at |x| = 6), a relative 9e-7 of outputs below 6.
    // 16-bit storage rounds inputs and outputs to 11 significant bits: 0.02
    // is five of its ulps at 6.
    EXPECT_LE(max_diff(both.cpu, both.gpu), fp16 ? 0.02f : 1e-5f) << GetParam().type << " fp16 " << fp16;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ActivationKernelTest,
                         testing::Values(ActivationCase{"ReLU", {}}, ActivationCase{"ReLU", {{0, 0.1f}}},
                                         ActivationCase{"Clip", {{0, -1.5f}, {1, 2.5f}}}, ActivationCase{"Sigmoid", {}},
                                         ActivationCase{"TanH", {}},
                                         ActivationCase{"HardSigmoid", {{0, 0.25f}, {1, 0.4f}}},
                                         ActivationCase{"HardSwish", {}}, ActivationCase{"Swish", {}},
                                         ActivationCase{"Mish", {}}, ActivationCase{"GELU", {}},
                                         ActivationCase{"GELU", {{0, 1}}}, ActivationCase{"ELU", {{0, 0.7f}}}),
                         [](const testing::TestParamInfo<ActivationCase>& info) {
                           return std::string(info.param.type) + std::to_string(info.index);
                         });

}  // namespace
}  // namespace zenko::test
