// Whole networks on lavapipe: mixed device and CPU layers, device blobs fed
// and extracted through the caller's command buffer, and failures.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "nn/layer.h"
#include "nn/vulkan/gpu.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"
#include "tests/nn/vulkan/vulkan_compare.h"

namespace zenko::test {
namespace {

using tools::NetWriter;
using tools::WeightStorage;

// An image-to-image network: convolutions, a residual sum, a layer without a
// Vulkan kernel (Softmax) in the middle, and a 2x upscale.
NetWriter upscaler(std::mt19937& rng) {
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "conv0", {"in"}, {"c0"},
          {{0, 8}, {1, 3}, {4, 1}, {5, 1}, {6, 3 * 8 * 9}, {9, 2}, {10, std::vector<float>{0.1f}}});
  w.weights(random_values(rng, 3 * 8 * 9, -0.3f, 0.3f));
  w.weights(random_values(rng, 8), WeightStorage::Raw);
  w.layer("Split", "split", {"c0"}, {"s0", "s1"});
  w.layer("BatchNorm", "bn", {"s0"}, {"b0"}, {{0, 8}});
  w.weights(random_values(rng, 8, 0.5f, 1.5f), WeightStorage::Raw);   // slope
  w.weights(random_values(rng, 8, -0.1f, 0.1f), WeightStorage::Raw);  // mean
  w.weights(random_values(rng, 8, 0.5f, 1.5f), WeightStorage::Raw);   // variance
  w.weights(random_values(rng, 8), WeightStorage::Raw);               // bias
  w.layer("ConvolutionDepthWise", "dw", {"b0"}, {"d0"}, {{0, 8}, {1, 3}, {4, 1}, {5, 0}, {6, 8 * 9}, {7, 8}});
  w.weights(random_values(rng, 8 * 9, -0.3f, 0.3f), WeightStorage::Float16);
  w.layer("Eltwise", "sum", {"d0", "s1"}, {"e0"}, {{0, 1}});
  w.layer("Softmax", "softmax", {"e0"}, {"mid"}, {{0, 0}});
  w.layer("Convolution", "conv1", {"mid"}, {"c1"}, {{0, 12}, {1, 1}, {5, 1}, {6, 8 * 12}});
  w.weights(random_values(rng, 8 * 12));
  w.weights(random_values(rng, 12), WeightStorage::Raw);
  w.layer("PixelShuffle", "shuffle", {"c1"}, {"p0"}, {{0, 2}});
  w.layer("Interp", "resize", {"in"}, {"r0"}, {{0, 2}, {1, 2.f}, {2, 2.f}});
  w.layer("BinaryOp", "add", {"p0", "r0"}, {"out"}, {{0, 0}});
  return w;
}

std::unique_ptr<nn::Net> load_on_device(const NetWriter& w, bool fp16) {
  auto net = std::make_unique<nn::Net>();
  net->opt.use_vulkan_compute = true;
  net->opt.use_fp16_storage = fp16;
  net->set_vulkan_device(0);
  const std::string text = w.param_text();
  EXPECT_EQ(net->load_param_mem(text.c_str()), 0);
  EXPECT_GT(net->load_model(w.model_bytes().data(), w.model_bytes().size()), 0u);
  return net;
}

TEST_F(VulkanLayerTest, MixedNetworkMatchesTheCpu) {
  std::mt19937 rng(23);
  const NetWriter w = upscaler(rng);
  const nn::Mat in = random_mat(rng, 20, 14, 3, 0.f, 1.f);
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
    EXPECT_EQ(both.device_layers,
              (std::vector<std::string>{"conv0", "split", "bn", "dw", "sum", "conv1", "shuffle", "resize", "add"}));
    EXPECT_EQ(both.gpu.w, 40);
    EXPECT_EQ(both.gpu.c, 3);
    // The devices add each layer's sums (27 terms at most) in their own
    // orders, a few ulps apart, and no layer here enlarges a difference much:
    // 32-bit outputs differ by 4e-7 on lavapipe; 1e-4 is some 800 ulps of the
    // largest. 16-bit storage rounds every blob to 11 significant bits.
    EXPECT_LE(max_diff(both.cpu, both.gpu), fp16 ? 0.02f : 1e-4f) << "fp16 " << fp16;
  }
}

TEST_F(VulkanLayerTest, RecogniserShapedNetworkMatchesTheCpu) {
  // A text-line recogniser's shape: convolutions and pooling on the device,
  // the sequence reshaping on the CPU, per-column classification on the device.
  std::mt19937 rng(53);
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "conv0", {"in"}, {"c0"}, {{0, 6}, {1, 3}, {4, 1}, {5, 1}, {6, 3 * 6 * 9}, {9, 1}});
  w.weights(random_values(rng, 3 * 6 * 9, -0.3f, 0.3f));
  w.weights(random_values(rng, 6), WeightStorage::Raw);
  w.layer("Pooling", "pool0", {"c0"}, {"p0"}, {{0, 0}, {1, 2}, {2, 2}});
  w.layer("Convolution", "conv1", {"p0"}, {"c1"}, {{0, 8}, {1, 3}, {4, 1}, {5, 1}, {6, 6 * 8 * 9}, {9, 6}});
  w.weights(random_values(rng, 6 * 8 * 9, -0.3f, 0.3f));
  w.weights(random_values(rng, 8), WeightStorage::Raw);
  w.layer("Pooling", "pool1", {"c1"}, {"p1"}, {{0, 1}, {1, 2}, {11, 8}, {2, 1}, {12, 8}});  // height to 1
  w.layer("Reshape", "flat", {"p1"}, {"r0"}, {{0, -1}, {1, 8}});                            // [8, w]
  w.layer("Permute", "seq", {"r0"}, {"s0"}, {{0, 1}});                                      // [w, 8]
  w.layer("InnerProduct", "fc", {"s0"}, {"logits"}, {{0, 5}, {1, 1}, {2, 8 * 5}});
  w.weights(random_values(rng, 8 * 5));
  w.weights(random_values(rng, 5), WeightStorage::Raw);
  w.layer("Softmax", "prob", {"logits"}, {"out"}, {{0, 1}});
  const nn::Mat in = random_mat(rng, 40, 16, 3, 0.f, 1.f);
  for (bool fp16 : {false, true}) {
    const BothOutputs both = run_both(w, {{"in", in}}, "out", fp16);
    EXPECT_EQ(both.device_layers, (std::vector<std::string>{"conv0", "pool0", "conv1", "pool1", "fc"}));
    EXPECT_EQ(both.gpu.dims, 2);
    // Probabilities at the end of sums of at most 54 terms that the devices
    // add in their own orders: 32-bit outputs differ by 1.2e-7 on lavapipe,
    // 1e-5 is 80 ulps of 1. 16-bit storage rounds every blob to 11
    // significant bits.
    EXPECT_LE(max_diff(both.cpu, both.gpu), fp16 ? 0.01f : 1e-5f) << "fp16 " << fp16;
  }
}

TEST_F(VulkanLayerTest, ExtractionRecordsIntoTheCallersCommandBuffer) {
  std::mt19937 rng(29);
  const NetWriter w = upscaler(rng);
  const nn::Mat in = random_mat(rng, 16, 16, 3, 0.f, 1.f);
  const BothOutputs both = run_both(w, {{"in", in}}, "out", true);

  auto net = load_on_device(w, true);
  const nn::VulkanDevice* vkdev = net->vulkan_device();
  ASSERT_NE(vkdev, nullptr);
  nn::VkAllocator* blob = vkdev->acquire_blob_allocator();
  nn::VkAllocator* staging = vkdev->acquire_staging_allocator();
  nn::Option opt = net->opt;
  opt.blob_vkallocator = opt.workspace_vkallocator = blob;
  opt.staging_vkallocator = staging;
  nn::Mat out;
  {
    nn::VkCompute cmd(vkdev);
    nn::VkMat in_gpu, out_gpu;
    ASSERT_EQ(cmd.record_upload(in, in_gpu, opt), 0);
    nn::Extractor ex = net->create_extractor();
    ex.set_blob_vkallocator(blob);
    ex.set_workspace_vkallocator(blob);
    ex.set_staging_vkallocator(staging);
    ASSERT_EQ(ex.input("in", in_gpu), 0);
    ASSERT_EQ(ex.extract("out", out_gpu, cmd), 0);
    EXPECT_EQ(out_gpu.allocator, blob);
    ASSERT_EQ(cmd.record_download(out_gpu, out, opt), 0);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
  }
  // 16-bit storage, as in MixedNetworkMatchesTheCpu.
  EXPECT_LE(max_diff(both.cpu, out), 0.02f);
  vkdev->reclaim_staging_allocator(staging);
  vkdev->reclaim_blob_allocator(blob);
}

TEST_F(VulkanLayerTest, DeviceBlobFedAsAnIntermediateReplacesItsComputation) {
  // As the sync-gap runs do: extract an inner blob on the device, then feed a
  // changed copy of it to a new extractor.
  std::mt19937 rng(31);
  const NetWriter w = upscaler(rng);
  const nn::Mat in = random_mat(rng, 12, 10, 3, 0.f, 1.f);

  nn::Net cpu;
  const std::string text = w.param_text();
  ASSERT_EQ(cpu.load_param_mem(text.c_str()), 0);
  ASSERT_GT(cpu.load_model(w.model_bytes().data(), w.model_bytes().size()), 0u);
  nn::Mat mid_cpu, out_cpu;
  {
    nn::Extractor ex = cpu.create_extractor();
    ex.input("in", in);
    ASSERT_EQ(ex.extract("mid", mid_cpu), 0);
  }
  nn::Mat halved = mid_cpu.clone();
  for (int q = 0; q < halved.c; q++)
    for (int i = 0; i < halved.w * halved.h; i++) halved.channel(q)[i] *= 0.5f;
  {
    nn::Extractor ex = cpu.create_extractor();
    ex.input("in", in);
    ex.input("mid", halved);
    ASSERT_EQ(ex.extract("out", out_cpu), 0);
  }

  auto net = load_on_device(w, false);
  nn::VkCompute cmd(net->vulkan_device());
  nn::VkMat mid_gpu, halved_gpu, out_gpu;
  nn::Mat mid_back, out;
  {
    nn::Extractor ex = net->create_extractor();
    ex.input("in", in);
    ASSERT_EQ(ex.extract("mid", mid_gpu, cmd), 0);
    ASSERT_EQ(cmd.record_download(mid_gpu, mid_back, net->opt), 0);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
  }
  // Tolerances as in MixedNetworkMatchesTheCpu: the softmax's shares within
  // 80 ulps of 1, the outputs within some 800 ulps of the largest.
  EXPECT_LE(max_diff(mid_cpu, mid_back), 1e-5f);
  for (int q = 0; q < mid_back.c; q++)
    for (int i = 0; i < mid_back.w * mid_back.h; i++) mid_back.channel(q)[i] *= 0.5f;
  ASSERT_EQ(cmd.record_upload(mid_back, halved_gpu, net->opt), 0);
  {
    nn::Extractor ex = net->create_extractor();
    ex.input("in", in);
    ASSERT_EQ(ex.input("mid", halved_gpu), 0);
    ASSERT_EQ(ex.extract("out", out_gpu, cmd), 0);
    ASSERT_EQ(cmd.record_download(out_gpu, out, net->opt), 0);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
  }
  EXPECT_LE(max_diff(out_cpu, out), 1e-4f);
}

TEST_F(VulkanLayerTest, ThreadsShareOneNetworkOnTheDevice) {
  // Processor threads of one device share a runner, each with its own extractor.
  std::mt19937 rng(47);
  const NetWriter w = upscaler(rng);
  const nn::Mat in = random_mat(rng, 10, 8, 3, 0.f, 1.f);
  const BothOutputs both = run_both(w, {{"in", in}}, "out", false);
  auto net = load_on_device(w, false);
  std::vector<float> diffs(3, -1.f);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++)
    threads.emplace_back([&, t] {
      float worst = 0.f;
      for (int run = 0; run < 4; run++) {
        nn::Extractor ex = net->create_extractor();
        ex.input("in", in);
        nn::Mat out;
        if (ex.extract("out", out) != 0) worst = 1e30f;
        worst = std::max(worst, max_diff(both.cpu, out));
      }
      diffs[t] = worst;
    });
  for (auto& thread : threads) thread.join();
  for (float d : diffs) EXPECT_LE(d, 1e-4f);  // as in MixedNetworkMatchesTheCpu
}

TEST_F(VulkanLayerTest, LayerFailureOnTheDeviceFailsTheExtraction) {
  // The convolution expects 3 input channels and gets 2.
  std::mt19937 rng(37);
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "conv", {"in"}, {"out"}, {{0, 4}, {1, 3}, {5, 0}, {6, 3 * 4 * 9}});
  w.weights(random_values(rng, 3 * 4 * 9));
  auto net = load_on_device(w, false);
  ASSERT_TRUE(net->layers()[1]->support_vulkan);
  nn::Extractor ex = net->create_extractor();
  ex.input("in", random_mat(rng, 8, 8, 2));
  nn::Mat out;
  EXPECT_NE(ex.extract("out", out), 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(VulkanLayerTest, StandaloneInterpLayerRunsOnTheDevice) {
  // The upscalers enlarge the alpha plane with their own bicubic layer.
  const nn::VulkanDevice* vkdev = nn::get_gpu_device(0);
  ASSERT_NE(vkdev, nullptr);
  nn::Net bind;  // binding a network installs the device layers
  bind.set_vulkan_device(vkdev);
  nn::ParamDict pd;
  pd.set(0, 3);
  pd.set(1, 2.f);
  pd.set(2, 2.f);
  nn::Option opt;
  opt.use_vulkan_compute = true;
  opt.use_fp16_storage = false;
  std::unique_ptr<nn::Layer> layer(nn::create_layer("Interp"));
  ASSERT_NE(layer, nullptr);
  layer->vkdev = vkdev;
  ASSERT_EQ(layer->load_param(pd), 0);
  ASSERT_EQ(layer->create_pipeline(opt), 0);
  ASSERT_TRUE(layer->support_vulkan);

  std::mt19937 rng(41);
  const nn::Mat alpha = random_mat(rng, 9, 7, 1, 0.f, 255.f);
  nn::Mat expected, out;
  ASSERT_EQ(layer->forward(alpha, expected, opt), 0);
  nn::VkCompute cmd(vkdev);
  nn::VkMat alpha_gpu, out_gpu;
  ASSERT_EQ(cmd.record_upload(alpha, alpha_gpu, opt), 0);
  ASSERT_EQ(layer->forward(alpha_gpu, out_gpu, cmd, opt), 0);
  ASSERT_EQ(cmd.record_download(out_gpu, out, opt), 0);
  ASSERT_EQ(cmd.submit_and_wait(), 0);
  EXPECT_EQ(out.w, 18);
  // 16 taps of values up to 255, weights whose magnitudes add up to about
  // 1.4: each side within 16 roundings of 357 (7e-4).
  EXPECT_LE(max_diff(expected, out), 1e-3f);
  layer->destroy_pipeline(opt);
}

TEST_F(VulkanLayerTest, OptionsFollowTheDevice) {
  // Storage forms the device lacks are switched off when the network loads.
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "conv", {"in"}, {"out"}, {{0, 1}, {1, 1}, {6, 1}});
  w.weights({2.f});
  auto net = load_on_device(w, true);
  const nn::GpuInfo& info = net->vulkan_device()->info();
  EXPECT_EQ(net->opt.use_fp16_storage, info.support_fp16_storage);
  EXPECT_EQ(net->opt.use_int8_storage, info.support_int8_storage);
  EXPECT_TRUE(net->opt.use_vulkan_compute);
}

}  // namespace
}  // namespace zenko::test
