// The angle step on the lines of printed pages, beside the step it replaced
// (every line squeezed into one 192 x 48 input) and beside the whole
// recognition of the same page, with the real networks of ../shared/models
// (the PP-OCRv4 detector and recogniser, the v2 angle classifier) on the
// CPU. Both steps run the same classifier on the same threads; the lines
// are those the engine cuts from the page. Run it on the processors it may
// have, e.g. `taskset -c 0-3 angle_step_bench`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <filesystem>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/ratio_reporter.h"
#include "ocr/engine/angle_net.h"
#include "ocr/engine/line_image.h"
#include "ocr/engine/ocr_lite.h"
#include "ocr/engine/ocr_net.h"
#include "ocr/engine/pixel_record.h"
#include "ocr/models/ocr_options.h"
#include "tests/ocr/engine/paddle_models.h"
#include "tests/support/rendered_text.h"

namespace {

namespace fs = std::filesystem;

constexpr float kHalf[3] = {127.5f, 127.5f, 127.5f};
constexpr float kInvHalf[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};

struct PageCase {
  const char* name;
  zenko::test::Font font;
  int pixels;
  cv::Size size;
  int margin, pitch;
};

// An A4 page at 150 dpi and a wide page of few lines.
const PageCase kPages[] = {
    {"a4_liberation_sans_16px", zenko::test::kLiberationSans, 16, {1240, 1754}, 70, 26},
    {"wide_dejavu_sans_20px", zenko::test::kDejaVuSans, 20, {1400, 600}, 60, 30},
};

// The models, an engine with them, and each page with the lines the engine
// cuts from it.
struct Setup {
  Setup() : dir(fs::temp_directory_path() / ("zenko-angle-bench-" + std::to_string(getpid()))) {
    using zenko::test::ppocrv4Model;
    for (const fs::path& file :
         {zenko::test::paddleModel("cls-sim-op.param"), ppocrv4Model("det.param"), ppocrv4Model("rec.param")})
      if (!fs::exists(file)) {
        error = "missing " + file.string();
        return;
      }
    fs::create_directories(dir);
    cls = zenko::test::engineCopy(dir, "cls-sim-op", "cls", {{"out", "output"}});
    engine.setGpu(-1);
    if (!engine.loadModels(ppocrv4Model("det").c_str(), cls.c_str(), ppocrv4Model("rec").c_str(),
                           ppocrv4Model("keys.txt").c_str()) ||
        !angle.loadModel(cls) || !squeezed.loadModel(cls)) {
      error = "the networks do not load";
      return;
    }
    angle.useGpu(-1);
    squeezed.useGpu(-1);
    const zenko::OcrOptions defaults(1, -1);
    for (const PageCase& c : kPages) {
      Page page{zenko::test::printedPage(c.font, c.pixels, c.size, c.margin, c.pitch).image, {}};
      const zenko::KestrelMat record(CV_8UC3, page.image.cols, page.image.rows, page.image.data,
                                     static_cast<int>(page.image.step), false);
      const std::unique_ptr<zenko::OcrRunResult> result(
          engine.recognizePixels(&record, defaults.padding, defaults.maxSideLen, defaults.boxScoreThresh,
                                 defaults.boxThresh, defaults.unClipRatio, false, false));
      // The boxes back in the padded page, cut as the engine cuts them.
      const cv::Mat padded = zenko::paddedThreeChannels(page.image, defaults.padding);
      for (const zenko::TextRegion& region : result->regions) {
        zenko::BoxPoints box;
        for (int k = 0; k < 4; ++k) box[k] = {region.box[k].x + defaults.padding, region.box[k].y + defaults.padding};
        page.lines.push_back(zenko::cropLineImage(padded, box));
      }
      pages.push_back(std::move(page));
    }
  }
  ~Setup() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  struct Page {
    cv::Mat image;
    std::vector<cv::Mat> lines;
  };
  fs::path dir;
  std::string cls, error;
  zenko::OcrLite engine;
  zenko::AngleNet angle;
  zenko::OcrNet squeezed{"AngleNet", "AngleNet"};
  std::vector<Page> pages;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// The angle step as built: windows at each line's own aspect ratio.
void angleStep(benchmark::State& state, std::size_t pageIndex) {
  Setup& s = setup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const Setup::Page& page = s.pages[pageIndex];
  for (auto _ : state) benchmark::DoNotOptimize(s.angle.classifyAll(page.lines, true, true));
  state.counters["lines"] = static_cast<double>(page.lines.size());
}

// The step it replaced: each line resized to 192 x 48 and run once.
void squeezedAngleStep(benchmark::State& state, std::size_t pageIndex) {
  Setup& s = setup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const Setup::Page& page = s.pages[pageIndex];
  for (auto _ : state) {
    s.squeezed.forEachItem(page.lines.size(), [&](std::size_t i) {
      cv::Mat resized;
      cv::resize(page.lines[i], resized, {zenko::AngleNet::kDstWidth, zenko::AngleNet::kDstHeight});
      nn::Mat output;
      return s.squeezed.run(resized, kHalf, kInvHalf, output);
    });
  }
}

// The whole recognition with the default options.
void wholePage(benchmark::State& state, std::size_t pageIndex) {
  Setup& s = setup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const Setup::Page& page = s.pages[pageIndex];
  const zenko::OcrOptions o(1, -1);
  const zenko::KestrelMat record(CV_8UC3, page.image.cols, page.image.rows, page.image.data,
                                 static_cast<int>(page.image.step), false);
  double angleSum = 0;
  for (auto _ : state) {
    const std::unique_ptr<zenko::OcrRunResult> result(s.engine.recognizePixels(
        &record, o.padding, o.maxSideLen, o.boxScoreThresh, o.boxThresh, o.unClipRatio, o.doAngle, o.mostAngle));
    for (const zenko::TextRegion& region : result->regions) angleSum += region.angleTime;
  }
  state.counters["angle_ms_summed_over_lines"] = benchmark::Counter(angleSum, benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (std::size_t i = 0; i < std::size(kPages); ++i) {
    const std::string page = kPages[i].name;
    benchmark::RegisterBenchmark(("angle_step/" + page).c_str(), angleStep, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("squeezed_angle_step/" + page).c_str(), squeezedAngleStep, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("page/" + page).c_str(), wholePage, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(10.0);
  }
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const PageCase& c : kPages) {
    const std::string page = c.name;
    const auto toSqueezed = reporter.ratio("angle_step/" + page, "squeezed_angle_step/" + page);
    const auto share = reporter.ratio("angle_step/" + page, "page/" + page);
    if (toSqueezed && share)
      std::printf("%s: angle step / squeezed step %.2f; angle step / whole page %.3f\n", c.name, *toSqueezed, *share);
  }
  benchmark::Shutdown();
  return 0;
}
