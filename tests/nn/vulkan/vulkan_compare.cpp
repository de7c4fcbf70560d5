/*
 * Runs a NetWriter network twice, once on the CPU and once on Vulkan device 0, and provides
 * helpers to fill and compare the float Mats those runs produce. run_both builds a fresh Net for
 * each run through run_one, which loads the writer's text and weights and records which layers
 * took the device path. random_mat and random_values draw uniform floats from the caller's
 * generator. max_diff and max_abs walk each channel from its cstep offset, reading only w·h·d
 * values, so any gap between channels is never read.
 */
#include "tests/nn/vulkan/vulkan_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nn/vulkan/gpu.h"

namespace zenko::test {

// Selects lavapipe as the only driver, then requires at least one device, so every test in the
// suite can ask for device 0.
void VulkanLayerTest::SetUpTestSuite() {
  SingleDriverTest<kLavapipeDriver>::SetUpTestSuite();
  ASSERT_GT(nn::get_gpu_count(), 0);
}

namespace {

// The writer's network into `net`, which reads no weights when it has none.
void load_written(nn::Net& net, const tools::NetWriter& writer) {
  const std::string text = writer.param_text();
  EXPECT_EQ(net.load_param_mem(text.c_str()), 0);
  const auto& bin = writer.model_bytes();
  if (!bin.empty())
    EXPECT_GT(net.load_model(bin.data(), bin.size()), 0u);
  else
    EXPECT_EQ(net.load_model(static_cast<const unsigned char*>(nullptr), 0), 0u);
}

nn::Mat run_one(const tools::NetWriter& writer, const std::vector<std::pair<std::string, nn::Mat>>& inputs,
                const std::string& output, bool vulkan, bool fp16, std::vector<std::string>* device_layers) {
  nn::Net net;
  if (vulkan) {
    net.opt.use_vulkan_compute = true;
    net.opt.use_fp16_storage = fp16;
    net.set_vulkan_device(0);
  }
  load_written(net, writer);
  // Only the device run passes a list; it receives every layer reporting support_vulkan, which the
  // tests compare against the layers they expect on the device.
  if (device_layers)
    for (const auto& layer : net.layers())
      if (layer->support_vulkan) device_layers->push_back(layer->name);
  nn::Extractor ex = net.create_extractor();
  for (const auto& [name, mat] : inputs) EXPECT_EQ(ex.input(name.c_str(), mat), 0);
  nn::Mat out;
  EXPECT_EQ(ex.extract(output.c_str(), out), 0) << (vulkan ? "on the device" : "on the CPU");
  return out;
}

}  // namespace

BothOutputs run_both(const tools::NetWriter& net, const std::vector<std::pair<std::string, nn::Mat>>& inputs,
                     const std::string& output, bool fp16) {
  BothOutputs both;
  // The CPU run ignores fp16 and always uses 32-bit storage, so it is the reference for both
  // device modes.
  both.cpu = run_one(net, inputs, output, false, false, nullptr);
  both.gpu = run_one(net, inputs, output, true, fp16, &both.device_layers);
  return both;
}

nn::Mat random_mat(std::mt19937& rng, int w, int h, int c, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  return filled_mat(w, h, c, [&] { return dist(rng); });
}

std::vector<float> random_values(std::mt19937& rng, size_t n, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

// Returns infinity when either Mat is empty, when their shapes differ, or when either is not
// 4-byte floats, so any finite tolerance check fails.
float max_diff(const nn::Mat& a, const nn::Mat& b) {
  if (a.empty() || b.empty() || a.dims != b.dims || a.w != b.w || a.h != b.h || a.d != b.d || a.c != b.c ||
      a.elemsize != 4 || b.elemsize != 4)
    return std::numeric_limits<float>::infinity();
  float diff = 0.f;
  for (int q = 0; q < a.c; ++q) {
    const float* pa = static_cast<const float*>(a.data) + q * a.cstep;
    const float* pb = static_cast<const float*>(b.data) + q * b.cstep;
    for (int i = 0; i < a.w * a.h * a.d; ++i) {
      const float d = std::fabs(pa[i] - pb[i]);
      if (!(d <= diff)) diff = d;  // NaN counts as a difference
    }
  }
  return diff;
}

// An empty Mat has no channels and gives 0, so callers' max(1, …) scales fall back to 1.
float max_abs(const nn::Mat& m) {
  float v = 0.f;
  for (int q = 0; q < m.c; ++q) {
    const float* p = static_cast<const float*>(m.data) + q * m.cstep;
    for (int i = 0; i < m.w * m.h * m.d; ++i) v = std::max(v, std::fabs(p[i]));
  }
  return v;
}

}  // namespace zenko::test
