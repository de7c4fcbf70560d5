// BRISQUE of a 1920 x 1080 photo file against OpenCV's QualityBRISQUE with
// the same LIVE model; SSIM of two 1920 x 1080 files with warm caches (the
// decoded images and the metric prepared on the first one held, filled by a
// call before the timed one) against cold ones. One run each.
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/quality/qualitybrisque.hpp>
#include <opencv2/quality/qualityssim.hpp>

#include "bench/ratio_reporter.h"
#include "engine/quality/full_reference_score.h"
#include "engine/quality/my_brisque.h"
#include "engine/quality/quality_metric_code.h"

namespace {

const std::string kFolder = "/tmp/zenko-brisque-ssim-bench";
const std::string kPhoto = kFolder + "/photo.png";
const std::string kBlurred = kFolder + "/blurred.png";

bool writePhotos() {
  cv::Mat photo = cv::imread("/usr/share/backgrounds/mate/nature/LadyBird.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return false;
  cv::resize(photo, photo, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA);
  cv::Mat blurred;
  cv::GaussianBlur(photo, blurred, cv::Size(0, 0), 1.5);
  std::filesystem::create_directories(kFolder);
  // The module's one-time set-up (OpenCL probing) is no part of a cold cache.
  cv::quality::QualitySSIM::compute(photo(cv::Rect(0, 0, 64, 64)), blurred(cv::Rect(0, 0, 64, 64)), cv::noArray());
  return cv::imwrite(kPhoto, photo) && cv::imwrite(kBlurred, blurred);
}

void BM_Brisque(benchmark::State& state) {
  zenko::MyBrisque brisque;
  if (brisque.loadModel(ZENKO_BRISQUE_PACK) != 0) return state.SkipWithError("no BRISQUE pack: build brisque_model");
  double score = 0;
  for (auto _ : state) {
    if (brisque.score(kPhoto.c_str(), &score) != 0) return state.SkipWithError("not scored");
  }
  state.counters["score"] = score;
}

void BM_OpenCvBrisque(benchmark::State& state) {
  const auto brisque = cv::quality::QualityBRISQUE::create("/usr/share/opencv4/quality/brisque_model_live.yml",
                                                           "/usr/share/opencv4/quality/brisque_range_live.yml");
  double score = 0;
  // The same work as ours: the file is read, then scored.
  for (auto _ : state) score = brisque->compute(cv::imread(kPhoto, cv::IMREAD_COLOR))[0];
  state.counters["score"] = score;
}

void ssim(benchmark::State& state, bool warm) {
  zenko::ImageCache images(zenko::kQualityCacheSize, zenko::kQualityCacheElasticity);
  zenko::QualityCache metrics(zenko::kQualityCacheSize, zenko::kQualityCacheElasticity);
  double value = 0;
  const auto compare = [&] {
    return zenko::computeFullReferenceScore(kPhoto.c_str(), kBlurred.c_str(), zenko::kSsimCompare, &value, images,
                                            metrics) == 0;
  };
  if (warm && !compare()) return state.SkipWithError("not compared");
  for (auto _ : state) {
    if (!compare()) return state.SkipWithError("not compared");
  }
  state.counters["ssim"] = value;
}

void BM_SsimCold(benchmark::State& state) { ssim(state, false); }
void BM_SsimWarm(benchmark::State& state) { ssim(state, true); }

BENCHMARK(BM_Brisque)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenCvBrisque)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SsimCold)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SsimWarm)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!writePhotos()) {
    std::fprintf(stderr, "LadyBird.jpg of mate-backgrounds not found: run scripts/install-deps.sh\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_Brisque", "BM_OpenCvBrisque")) std::printf("BRISQUE ours / OpenCV: %.2f\n", *r);
  if (auto r = reporter.ratio("BM_SsimWarm", "BM_SsimCold")) std::printf("SSIM warm / cold caches: %.2f\n", *r);
  benchmark::Shutdown();
  return 0;
}
