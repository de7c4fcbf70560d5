// Real-CUGAN tiles per second at tile 200 on a fixture of realistic cost
// (3 x 3 convolutions of 32 and 64 channels), on the CPU runner and on
// Vulkan device 0 (lavapipe here). After the table: the runners' FLOP rate
// as a fraction of oneDNN's fp32 GEMM rate measured in the same run, and
// output megapixels per second beside OpenCV's bicubic cv::resize.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/random_values.h"
#include "bench/ratio_reporter.h"
#include "modelpack/model_pack_reader.h"
#include "nn/cpu/sgemm.h"
#include "nn/vulkan/gpu.h"
#include "superres/realcugan/real_cugan.h"
#include "tests/support/temp_dir.h"
#include "tools/upscaler_fixtures.h"

namespace {

using zenko::RealCugan;
using zenko::tools::CuganFixture;

constexpr int kTile = 200;
constexpr int kScale = 2;
constexpr int kPadding = 18;
constexpr int kThreads = 4;
constexpr int kGemm = 512;

// Multiply-adds of the fixture's convolutions over one padded tile, times 2.
double flopsPerTile() {
  const double side = kTile + 2 * kPadding;
  return 2.0 * 9 * (3 * 32 + 32 * 64 + 64 * 3) * side * side;
}

std::unique_ptr<RealCugan> runner(bool gpu) {
  static zenko::test::TempDir dir;
  static const auto pack = dir / "costly.pack";
  static const bool written = zenko::tools::writeCuganFixturePack(pack, CuganFixture::Costly);
  zenko::ModelPackReader reader;
  if (!written || !reader.open(pack)) return nullptr;
  auto r = std::make_unique<RealCugan>(gpu ? 0 : -1, false, kThreads);
  if (r->load(reader, 22) != 0) return nullptr;
  r->noise = 0;
  r->scale = kScale;
  r->tilesize = kTile;
  r->prepadding = kPadding;
  r->syncgap = 0;
  return r;
}

cv::Mat image() {
  cv::Mat m(kTile, kTile, CV_8UC3);
  cv::randu(m, 0, 256);
  return m;
}

void tiles(benchmark::State& state, bool gpu) {
  if (gpu && nn::get_gpu_count() == 0) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  auto r = runner(gpu);
  if (!r) {
    state.SkipWithError("the runner does not load");
    return;
  }
  const cv::Mat in = image();
  cv::Mat result(kTile * kScale, kTile * kScale, CV_8UC3);
  const nn::Mat src(in.cols, in.rows, in.data, 3u, 3);
  for (auto _ : state) {
    nn::Mat out(result.cols, result.rows, result.data, 3u, 3);
    if (r->process(src, out) != 0) {
      state.SkipWithError("process failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CpuRunnerTile(benchmark::State& state) { tiles(state, false); }
void BM_LavapipeRunnerTile(benchmark::State& state) { tiles(state, true); }

// kGemm^3 multiply-adds per iteration.
void BM_OnednnSgemm(benchmark::State& state) {
  const std::vector<float> a = zenko::bench::random_values(kGemm * kGemm, 1);
  const std::vector<float> b = zenko::bench::random_values(kGemm * kGemm, 2);
  std::vector<float> c(static_cast<size_t>(kGemm) * kGemm);
  nn::Option opt;
  opt.num_threads = kThreads;
  for (auto _ : state) {
    nn::cpu::sgemm(false, false, kGemm, kGemm, kGemm, a.data(), kGemm, b.data(), kGemm, c.data(), kGemm, false, opt);
    benchmark::DoNotOptimize(c.data());
  }
}

void BM_OpencvBicubic(benchmark::State& state) {
  const cv::Mat in = image();
  cv::Mat out;
  for (auto _ : state) cv::resize(in, out, in.size() * kScale, 0, 0, cv::INTER_CUBIC);
}

BENCHMARK(BM_CpuRunnerTile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LavapipeRunnerTile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnednnSgemm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpencvBicubic)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double gemm_flops = 2.0 * kGemm * kGemm * kGemm;
  const double output_mp = kTile * kScale * kTile * kScale / 1e6;
  const auto gemm = reporter.ratio("BM_OnednnSgemm", "BM_OnednnSgemm");
  for (const char* name : {"BM_CpuRunnerTile", "BM_LavapipeRunnerTile"}) {
    const auto to_gemm = reporter.ratio(name, "BM_OnednnSgemm");
    const auto to_resize = reporter.ratio(name, "BM_OpencvBicubic");
    if (!gemm || !to_gemm || !to_resize) continue;
    // Times are in the same unit: rate ratio = (work ratio) / (time ratio).
    std::printf("%s: %.3f of the sgemm FLOP rate; %.4f of cv::resize's output megapixels per second (%.2f MP/tile)\n",
                name, flopsPerTile() / gemm_flops / *to_gemm, 1.0 / *to_resize, output_mp);
  }
  nn::destroy_gpu_instance();
  return 0;
}
