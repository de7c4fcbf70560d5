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

// A blob of one to three dimensions (h 0: one, c 0: two), its values drawn
// from `value` channel by channel, in order.
template <class Value>
nn::Mat filled_mat(int w, int h, int c, Value value) {
  nn::Mat m;
  if (h == 0)
    m.create(w);
  else if (c == 0)
    m.create(w, h);
  else
    m.create(w, h, c);
  for (int q = 0; q < m.c; ++q) {
    float* p = static_cast<float*>(m.data) + q * m.cstep;
    for (int i = 0; i < m.w * m.h * m.d; ++i) p[i] = value();
  }
  return m;
}

nn::Mat random_mat(std::mt19937& rng, int w, int h, int c, float lo = -1.f, float hi = 1.f);
std::vector<float> random_values(std::mt19937& rng, size_t n, float lo = -1.f, float hi = 1.f);
// Largest absolute difference; infinity when the shapes differ.
float max_diff(const nn::Mat& a, const nn::Mat& b);
// Largest absolute value, to scale the tolerance.
float max_abs(const nn::Mat& m);

}  // namespace zenko::test
