// The same convolution stack on the CPU backend and on Vulkan device 0
// (lavapipe on machines without a GPU: it runs the kernels on the CPU, so the
// CPU backend is expected to win there; the figure is kept to compare real
// GPUs against). Prints the device/CPU time ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nn/net.h"
#include "nn/vulkan/gpu.h"
#include "bench/random_values.h"
#include "bench/ratio_reporter.h"
#include "tools/nn_fixture_writer.h"

namespace {

using zenko::bench::random_values;
using zenko::tools::NetWriter;
using zenko::tools::WeightStorage;

constexpr int kThreads = 4;
constexpr int kSize = 128;
constexpr int kChannels = 32;
constexpr int kLayers = 4;

// kLayers 3x3 convolutions with ReLU, kChannels wide, on a kSize square.
NetWriter conv_stack() {
  NetWriter w;
  w.layer("Input", "data", {}, {"b0"});
  const int weights = 9 * kChannels * kChannels;
  for (int i = 0; i < kLayers; i++) {
    const std::string top = i + 1 == kLayers ? "out" : "b" + std::to_string(i + 1);
    w.layer("Convolution", "l" + std::to_string(i), {"b" + std::to_string(i)}, {top},
            {{0, kChannels}, {1, 3}, {4, 1}, {5, 1}, {6, weights}, {9, 1}});
    w.weights(random_values(weights, i), WeightStorage::Float32);
    w.weights(random_values(kChannels, 100 + i), WeightStorage::Raw);
  }
  return w;
}

std::unique_ptr<nn::Net> build(bool vulkan) {
  static const NetWriter w = conv_stack();
  auto net = std::make_unique<nn::Net>();
  net->opt.num_threads = kThreads;
  if (vulkan) {
    net->opt.use_vulkan_compute = true;
    net->set_vulkan_device(0);
  }
  if (net->load_param_mem(w.param_text().c_str()) != 0 ||
      net->load_model(w.model_bytes().data(), w.model_bytes().size()) == 0)
    return nullptr;
  return net;
}

void run(benchmark::State& state, bool vulkan) {
  if (vulkan && nn::get_gpu_count() == 0) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  auto net = build(vulkan);
  if (!net) {
    state.SkipWithError("network did not load");
    return;
  }
  nn::Mat in(kSize, kSize, kChannels);
  in.fill(0.5f);
  for (auto _ : state) {
    nn::Extractor ex = net->create_extractor();
    ex.input("b0", in);
    nn::Mat out;
    if (ex.extract("out", out) != 0) {
      state.SkipWithError("extraction failed");
      return;
    }
    benchmark::DoNotOptimize(out.data);
  }
  const double flops = 2.0 * kSize * kSize * 9.0 * kChannels * kChannels * kLayers;
  state.counters["GFLOPS"] = benchmark::Counter(flops * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

void BM_ConvStackCpu(benchmark::State& state) { run(state, false); }
void BM_ConvStackVulkan(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ConvStackCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvStackVulkan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_ConvStackVulkan", "BM_ConvStackCpu"))
    std::printf("Vulkan device / CPU backend time: %.2f\n", *r);
  benchmark::Shutdown();
  return 0;
}
