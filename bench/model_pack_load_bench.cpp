// Loading a 100 MB weights entry into a network: stored scrambled (read
// whole, unscrambled in memory, then loaded) against stored plain (loaded
// straight from the file). Prints the scrambled/plain time ratio at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "bench/random_values.h"
#include "bench/ratio_reporter.h"
#include "modelpack/model_pack_reader.h"
#include "modelpack/pack_net_loading.h"
#include "tools/model_pack_writer.h"
#include "tools/nn_fixture_writer.h"

namespace {

constexpr int kSide = 5000;  // a kSide x kSide float blob: 100 MB

// A pack holding one network whose weights are a 100 MB constant blob.
class Packs {
 public:
  Packs() {
    zenko::tools::NetWriter net;
    net.layer("MemoryData", "table", {}, {"out"}, {{0, kSide}, {1, kSide}});
    net.weights(zenko::bench::random_values(std::size_t(kSide) * kSide, 1), zenko::tools::WeightStorage::Raw);
    const std::string weights(net.model_bytes().begin(), net.model_bytes().end());
    for (bool scrambled : {false, true})
      zenko::tools::ModelPackWriter()
          .add(zenko::kParamEntry, net.param_text(), false)
          .add(zenko::kWeightsEntry, weights, scrambled)
          .save(path(scrambled));
  }
  ~Packs() {
    for (bool scrambled : {false, true}) std::filesystem::remove(path(scrambled));
  }
  std::filesystem::path path(bool scrambled) const {
    return std::filesystem::temp_directory_path() /
           ("modelpack-bench-" + std::to_string(getpid()) + (scrambled ? "-scrambled" : "-plain"));
  }
};

void load(benchmark::State& state, bool scrambled) {
  static const Packs packs;
  zenko::ModelPackReader reader;
  if (!reader.open(packs.path(scrambled))) {
    state.SkipWithError("pack did not open");
    return;
  }
  for (auto _ : state) {
    nn::Net net;
    if (!zenko::loadParamEntry(net, reader.openEntry(zenko::kParamEntry, 0)) ||
        !zenko::loadWeightsEntry(net, reader.openEntry(zenko::kWeightsEntry, 0))) {
      state.SkipWithError("network did not load");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(kSide) * kSide * 4);
}

void BM_LoadPlain(benchmark::State& state) { load(state, false); }
void BM_LoadScrambled(benchmark::State& state) { load(state, true); }
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadScrambled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_LoadScrambled", "BM_LoadPlain"))
    std::printf("scrambled / plain load time: %.2f\n", *r);
  benchmark::Shutdown();
  return 0;
}
