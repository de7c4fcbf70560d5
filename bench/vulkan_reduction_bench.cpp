// Reductions over large planes on Vulkan device 0 (lavapipe on machines
// without a GPU), beside the CPU backend doing the same in the same run:
//   - global average pooling of a 64 x 1024 x 768 blob already on the
//     device (16-bit storage: a 32-bit blob is larger than lavapipe's
//     largest storage buffer);
//   - the Real-CUGAN runner on a 900 x 500 image at tile 400, sync-gap modes
//     0, 1 and 2, on a network whose gap blobs are global averages that reach
//     the output.
// Prints each device/CPU time ratio after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "modelpack/model_pack_reader.h"
#include "nn/net.h"
#include "nn/vulkan/gpu.h"
#include "nn/vulkan/vk_compute.h"
#include "superres/realcugan/real_cugan.h"
#include "tests/support/temp_dir.h"
#include "tools/nn_fixture_writer.h"
#include "tools/upscaler_fixtures.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPoolW = 1024, kPoolH = 768, kPoolC = 64;
constexpr int kImageW = 900, kImageH = 500, kTile = 400;

std::unique_ptr<nn::Net> pooling_net(bool vulkan) {
  zenko::tools::NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Pooling", "gap", {"in"}, {"out"}, {{0, 1}, {4, 1}});
  auto net = std::make_unique<nn::Net>();
  net->opt.num_threads = kThreads;
  if (vulkan) {
    net->opt.use_vulkan_compute = true;
    net->opt.use_fp16_storage = true;
    net->set_vulkan_device(0);
  }
  if (net->load_param_mem(w.param_text().c_str()) != 0 ||
      net->load_model(static_cast<const unsigned char*>(nullptr), 0) != 0)
    return nullptr;
  return net;
}

nn::Mat pooling_input() {
  nn::Mat in(kPoolW, kPoolH, kPoolC);
  in.fill(0.5f);
  return in;
}

void BM_GlobalAvgPoolCpu(benchmark::State& state) {
  auto net = pooling_net(false);
  const nn::Mat in = pooling_input();
  for (auto _ : state) {
    nn::Extractor ex = net->create_extractor();
    ex.input("in", in);
    nn::Mat out;
    if (ex.extract("out", out) != 0) return state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_GlobalAvgPoolVulkan(benchmark::State& state) {
  if (nn::get_gpu_count() == 0) return state.SkipWithError("no Vulkan device");
  auto net = pooling_net(true);
  const nn::VulkanDevice* vkdev = net ? net->vulkan_device() : nullptr;
  if (!vkdev) return state.SkipWithError("no network on the device");
  nn::VkMat in;
  {
    nn::VkCompute cmd(vkdev);
    if (cmd.record_upload(pooling_input(), in, net->opt) != 0 || cmd.submit_and_wait() != 0)
      return state.SkipWithError("upload failed");
  }
  for (auto _ : state) {
    nn::VkCompute cmd(vkdev);
    nn::Extractor ex = net->create_extractor();
    ex.input("in", in);
    nn::VkMat out;
    if (ex.extract("out", out, cmd) != 0 || cmd.submit_and_wait() != 0) return state.SkipWithError("run failed");
  }
}

std::unique_ptr<zenko::RealCugan> gap_runner(bool gpu, int mode) {
  static zenko::test::TempDir dir;
  static const auto pack = dir / "gap.pack";
  static const bool written = zenko::tools::writeCuganGapPack(pack, 0.5f);
  zenko::ModelPackReader reader;
  if (!written || !reader.open(pack)) return nullptr;
  auto r = std::make_unique<zenko::RealCugan>(gpu ? 0 : -1, false, kThreads);
  if (r->load(reader, 22) != 0) return nullptr;
  r->noise = 0;
  r->scale = 2;
  r->tilesize = kTile;
  r->prepadding = 18;
  r->syncgap = mode;
  return r;
}

void BM_SyncGap(benchmark::State& state, bool gpu, int mode) {
  if (gpu && nn::get_gpu_count() == 0) return state.SkipWithError("no Vulkan device");
  auto r = gap_runner(gpu, mode);
  if (!r) return state.SkipWithError("the runner does not load");
  std::vector<unsigned char> pixels(static_cast<size_t>(kImageW) * kImageH * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(20 + i % 97);
  std::vector<unsigned char> result(pixels.size() * 4);
  const nn::Mat src(kImageW, kImageH, pixels.data(), 3u, 3);
  for (auto _ : state) {
    nn::Mat out(kImageW * 2, kImageH * 2, result.data(), 3u, 3);
    if (r->process(src, out) != 0) return state.SkipWithError("process failed");
  }
}

BENCHMARK(BM_GlobalAvgPoolCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlobalAvgPoolVulkan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncGap, Cpu0, false, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncGap, Vulkan0, true, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncGap, Cpu1, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncGap, Vulkan1, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncGap, Cpu2, false, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncGap, Vulkan2, true, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_GlobalAvgPoolVulkan", "BM_GlobalAvgPoolCpu"))
    std::printf("global average pooling, Vulkan device / CPU backend time: %.2f\n", *r);
  for (const char* mode : {"0", "1", "2"})
    if (auto r = reporter.ratio(std::string("BM_SyncGap/Vulkan") + mode, std::string("BM_SyncGap/Cpu") + mode))
      std::printf("sync-gap mode %s, Vulkan runner / CPU runner time: %.2f\n", mode, *r);
  benchmark::Shutdown();
  nn::destroy_gpu_instance();
  return 0;
}
