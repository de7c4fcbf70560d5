// Loading a network description of many layers: a chain of ReLU layers, each
// reading the blob the one before it wrote, at 4096 layers and at the most a
// network may have. Loading must cost the same per layer at every size; the
// table ends with the time per layer of the largest chain over that of the
// smallest (1 when loading is linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "nn/net.h"

namespace {

constexpr int kSmall = 4096;
constexpr int kLarge = nn::Net::kMaxSize;

std::string chain_description(int layers) {
  std::string text = "7767517\n" + std::to_string(layers) + " " + std::to_string(layers) + "\n";
  text += "Input input 0 1 b0\n";
  for (int i = 1; i < layers; i++)
    text += "ReLU relu" + std::to_string(i) + " 1 1 b" + std::to_string(i - 1) + " b" + std::to_string(i) + "\n";
  return text;
}

void load_chain(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  const std::string text = chain_description(layers);
  for (auto _ : state) {
    nn::Net net;
    const nn::DataReaderFromMemory no_weights(nullptr, 0);
    if (net.load_param_mem(text.c_str()) != 0 || net.load_model(no_weights) != 0) {
      state.SkipWithError(net.last_error().c_str());
      return;
    }
  }
  state.counters["per_layer"] = benchmark::Counter(static_cast<double>(state.iterations()) * layers,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(load_chain)->Name("load_small")->Arg(kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(load_chain)->Name("load_large")->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("load_large", "load_small"))
    std::printf("time per layer, %d layers over %d layers: %.2f (1 when loading is linear)\n", kLarge, kSmall,
                *r * kSmall / kLarge);
  benchmark::Shutdown();
  return 0;
}
