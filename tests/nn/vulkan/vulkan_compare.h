#pragma once
// Runs one network on the CPU and on lavapipe and hands back both outputs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nn/mat.h"
#include "nn/net.h"
#include "tests/nn/vulkan/single_driver_test.h"
#include "tools/nn_fixture_writer.h"

namespace zenko::test {

class VulkanLayerTest : public SingleDriverTest<kLavapipeDriver> {
 protected:
  static void SetUpTestSuite();
};

struct BothOutputs {
  nn::Mat cpu;
  nn::Mat gpu;
  // Layers that ran on the device in the Vulkan network, by name.
  std::vector<std::string> device_layers;
};

// Feeds the named inputs and extracts `output`, once with the CPU backend and
// once on device 0 (with 16-bit storage when fp16); both runs must succeed.
BothOutputs run_both(const tools::NetWriter& net, const std::vector<std::pair<std::string, nn::Mat>>& inputs,
                     const std::string& output, bool fp16);

nn::Mat random_mat(std::mt19937& rng, int w, int h, int c, float lo = -1.f, float hi = 1.f);
std::vector<float> random_values(std::mt19937& rng, size_t n, float lo = -1.f, float hi = 1.f);
// Largest absolute difference; infinity when the shapes differ.
float max_diff(const nn::Mat& a, const nn::Mat& b);
// Largest absolute value, to scale the tolerance.
float max_abs(const nn::Mat& m);

}  // namespace zenko::test
