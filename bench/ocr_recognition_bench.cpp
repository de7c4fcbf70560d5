// A whole recognition of a 1920 x 1080 page of coloured bars with the
// realistic fixture networks (a segmentation backbone for the detector, a
// convolutional recogniser with 6625 classes), on the CPU and on Vulkan
// device 0. Reports the time of each stage per page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <unistd.h>

#include "nn/vulkan/gpu.h"
#include "ocr/engine/ocr_lite.h"
#include "tools/ocr_fixture_nets.h"

namespace {

namespace fs = std::filesystem;
using zenko::tools::kOcrFixtureColours;

// 20 rows of text-like bars, 1 to 3 per row, plus two upright bars.
struct Page {
  cv::Mat pixels;
  // Sorting makes the comparison independent of the order in which regions come back.
  std::string keys;  // what a correct recognition reads, sorted
};

Page makePage() {
  Page page{cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(255)), ""};
  auto bar = [&page](cv::Rect rect, int colour) {
    const unsigned char* p = kOcrFixtureColours[colour].pixel;
    page.pixels(rect).setTo(cv::Scalar(p[0], p[1], p[2]));
    page.keys += kOcrFixtureColours[colour].key;
  };
  for (int row = 0; row < 20; ++row) {
    const int y = 40 + row * 50;
    // Rows hold 1, 2, 3, 1, … bars: 7 rows of one, 7 of two and 6 of three, 39 bars in all, so the
    // page carries 41 keys with the upright bars.
    const int count = 1 + row % 3;
    // Bar width varies with row and position; for example row 1, i 1 gives 300 + 128 = 428 pixels
    // at x 620.
    for (int i = 0; i < count; ++i) bar(cv::Rect(60 + i * 560, y, 300 + (row * 37 + i * 91) % 200, 22), (row + i) % 3);
  }
  bar(cv::Rect(1780, 60, 24, 700), 2);
  bar(cv::Rect(1850, 100, 24, 500), 0);
  std::sort(page.keys.begin(), page.keys.end());
  return page;
}

struct Models {
  // The folder name includes the process id, so concurrent runs do not share files; the destructor
  // deletes the folder.
  Models() : folder(fs::temp_directory_path() / ("zenko-ocr-bench-" + std::to_string(getpid()))) {
    fs::create_directories(folder);
    ok = zenko::tools::writeOcrFixtureModels(folder, zenko::tools::OcrFixtureSize::Realistic);
  }
  ~Models() { fs::remove_all(folder); }
  std::string path(const char* name) const { return (folder / name).string(); }
  fs::path folder;
  bool ok = false;
};

const Models& models() {
  // Static, so the fixtures are written once and shared by the CPU and Vulkan benchmarks.
  static const Models instance;
  return instance;
}

void recognizePage(benchmark::State& state, int gpu) {
  // gpu -1 means CPU; a device index at or past the device count skips the benchmark.
  if (gpu >= 0 && nn::get_gpu_count() <= gpu) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const Models& files = models();
  if (!files.ok) {
    state.SkipWithError("cannot write the fixture networks");
    return;
  }
  zenko::OcrLite engine;
  engine.setGpu(gpu);
  if (!engine.loadModels(files.path("det").c_str(), files.path("cls").c_str(), files.path("rec").c_str(),
                         files.path("keys.txt").c_str())) {
    state.SkipWithError("the fixture networks do not load");
    return;
  }

  const Page page = makePage();
  const zenko::KestrelMat record(CV_8UC3, page.pixels.cols, page.pixels.rows, page.pixels.data,
                                 static_cast<int>(page.pixels.step), false);
  double detect = 0, angle = 0, read = 0, full = 0;
  std::size_t regions = 0;
  std::string keys;
  for (auto _ : state) {
    zenko::OcrRunResult* result = engine.recognizePixels(&record, 2, 1024, 0.5f, 0.3f, 1.6f, true, true);
    detect += result->dbNetTime;
    full += result->fullTime;
    keys.clear();
    for (const zenko::TextRegion& region : result->regions) {
      angle += region.angleTime;
      read += region.lineTime;
      keys += region.text;
    }
    regions = result->regions.size();
    // Every result is freed inside the loop once its times and text have been read.
    engine.freeResult(result);
  }
  // Only the last iteration's text is checked against the page.
  std::sort(keys.begin(), keys.end());
  if (keys != page.keys) state.SkipWithError(("read " + keys + ", not " + page.keys).c_str());
  // kAvgIterations divides each summed time by the iteration count, giving milliseconds per page;
  // other_ms is whatever the full time does not cover.
  const auto perPage = benchmark::Counter::kAvgIterations;
  state.counters["detect_ms"] = benchmark::Counter(detect, perPage);
  state.counters["angle_ms"] = benchmark::Counter(angle, perPage);
  state.counters["recognise_ms"] = benchmark::Counter(read, perPage);
  state.counters["other_ms"] = benchmark::Counter(full - detect - angle - read, perPage);
  state.counters["regions"] = static_cast<double>(regions);
}

void BM_RecognizePageCpu(benchmark::State& state) { recognizePage(state, -1); }
void BM_RecognizePageVulkan(benchmark::State& state) { recognizePage(state, 0); }

BENCHMARK(BM_RecognizePageCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RecognizePageVulkan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
