// The whole OCR of a page beside Tesseract on the same page, each as its own
// process started afresh (model loading included), as a user runs them:
// wall time, CPU time and peak memory, and our time per stage.
//
//   ocr_vs_tesseract [--threads N] [--runs N] [page image...]
//
// A rendered page of plain English is always measured; pages named on the
// command line follow. Our engine runs the real detector and classifier and
// the v3 recogniser description with generated weights (its real cost at
// height 48) from ../shared/models/paddleocr. Both programs are confined to
// the first N processors this process may use (4 unless told). Tesseract runs
// twice per page: on those processors with OpenMP threads that sleep when
// idle (OMP_WAIT_POLICY=passive), and on one thread (OMP_THREAD_LIMIT=1).
// Not with OpenMP's spinning default: on a busy machine that takes minutes a page.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "host/util/clock.h"
#include "host/util/file_util.h"
#include "ocr/engine/ocr_lite.h"
#include "ocr/models/ocr_options.h"
#include "tools/nn_random_weights.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFigures = "figures:";

const fs::path kModels = fs::path(ZENKO_SOURCE_DIR) / ".." / "shared" / "models" / "paddleocr";

// ---- the models, with the blob names the engine uses ----

bool copyRenamed(const fs::path& from, const fs::path& to, const std::vector<std::pair<std::string, std::string>>& names) {
  std::optional<std::string> param = zenko::readWholeFile(from);
  if (!param) return false;
  for (const auto& [old, fresh] : names) {
    // Blob names are whole tokens on the layer lines.
    for (size_t at = 0; (at = param->find(" " + old, at)) != std::string::npos; at += fresh.size() + 1) {
      const size_t end = at + 1 + old.size();
      if (end < param->size() && !std::isspace(static_cast<unsigned char>((*param)[end]))) continue;
      param->replace(at + 1, old.size(), fresh);
    }
  }
  return zenko::writeWholeFile(to, param->data(), param->size()) == 0;
}

bool writeRandomWeights(const fs::path& param, const fs::path& bin, std::string& error) {
  const std::optional<std::string> text = zenko::readWholeFile(param);
  std::vector<unsigned char> bytes;
  if (!text || !zenko::tools::random_weights(*text, 1, bytes, error)) return false;
  return zenko::writeWholeFile(bin, bytes.data(), bytes.size()) == 0;
}

bool prepareModels(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string error;
  const bool ok =
      copyRenamed(kModels / "det-sim-op.param", dir / "det.param", {{"input0", "input"}, {"out1", "output"}}) &&
      fs::copy_file(kModels / "det-sim-op.bin", dir / "det.bin", fs::copy_options::overwrite_existing, ec) &&
      copyRenamed(kModels / "cls-sim-op.param", dir / "cls.param", {{"out", "output"}}) &&
      fs::copy_file(kModels / "cls-sim-op.bin", dir / "cls.bin", fs::copy_options::overwrite_existing, ec) &&
      copyRenamed(kModels / "ch_PP-OCRv3_rec.param", dir / "rec.param", {{"out", "output"}}) &&
      writeRandomWeights(dir / "rec.param", dir / "rec.bin", error) &&
      fs::copy_file(kModels / "paddleocr_keys.txt", dir / "keys.txt", fs::copy_options::overwrite_existing, ec);
  if (!ok) std::fprintf(stderr, "cannot prepare the models in %s: %s\n", dir.c_str(), error.c_str());
  return ok;
}

// ---- the rendered page ----

cv::Mat renderPage() {
  static const char* const kLines[] = {
      "The quick brown fox jumps over the lazy dog.",
      "Reading a printed page is a matter of finding",
      "each line of text, turning it upright and then",
      "reading its characters one column at a time.",
      "Numbers such as 1234567890 and 3.14159 appear,",
      "and so do words in CAPITALS and in lower case.",
      "A second paragraph starts after a blank line:",
      "it repeats the alphabet ABCDEFGHIJKLMNOPQRSTUVWXYZ",
      "and abcdefghijklmnopqrstuvwxyz for good measure.",
      "The last line of the page ends here.",
  };
  cv::Mat page(900, 1200, CV_8UC3, cv::Scalar::all(255));
  int y = 80;
  for (const char* line : kLines) {
    cv::putText(page, line, {60, y}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar::all(0), 2, cv::LINE_AA);
    y += line == kLines[5] ? 120 : 70;
  }
  return page;
}

// ---- the child: one page through our engine ----

int runOurs(const fs::path& models, const fs::path& page) {
  const double start = zenko::nowMs();
  zenko::OcrLite engine;
  engine.setGpu(-1);
  const zenko::OcrOptions values(1, -1);
  if (!engine.loadModels((models / "det").c_str(), (models / "cls").c_str(), (models / "rec").c_str(),
                         (models / "keys.txt").c_str()))
    return 1;
  const double loaded = zenko::nowMs();
  // Image files reach the engine in R, G, B order.
  cv::Mat pixels = cv::imread(page.string(), cv::IMREAD_COLOR);
  if (pixels.empty()) return 1;
  cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGB);
  const zenko::KestrelMat record(pixels.type(), pixels.cols, pixels.rows, pixels.data, static_cast<int>(pixels.step),
                                 false);
  zenko::OcrRunResult* result =
      engine.recognizePixels(&record, values.padding, values.maxSideLen, values.boxScoreThresh, values.boxThresh,
                             values.unClipRatio, values.doAngle, values.mostAngle);
  if (result->status != 0) return 1;
  double angle = 0, line = 0;
  for (const zenko::TextRegion& r : result->regions) angle += r.angleTime, line += r.lineTime;
  // The engine's own messages come first; then a line of figures for the parent, then the text.
  std::printf("%s %.3f %.3f %.3f %.3f %.3f %zu\n%s", kFigures, loaded - start, result->dbNetTime, angle, line,
              result->fullTime, result->regions.size(), result->text.c_str());
  engine.freeResult(result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return runOurs(argv[2], argv[3]);

  int threads = 4, runs = 3;
  std::vector<fs::path> pages;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      pages.emplace_back(fs::absolute(argv[i]));
    }
  }
  const fs::path work = fs::temp_directory_path() / ("zenko-ocr-vs-tesseract-" + std::to_string(getpid()));
  if (!prepareModels(work / "models")) return 1;
  const fs::path rendered = work / "rendered-page.png";
  cv::imwrite(rendered.string(), renderPage());
  pages.insert(pages.begin(), rendered);
  zenko::bench::confine_to(threads);
  std::printf("%d processor(s), %d run(s) each, medians\n", threads, runs);

  const std::string self = fs::canonical("/proc/self/exe").string();
  // Tesseract gets its own OpenMP settings, not the ones our runtime chose for itself.
  const std::vector<std::string> ompNames{"OMP_WAIT_POLICY", "GOMP_SPINCOUNT", "OMP_THREAD_LIMIT"};
  const std::vector<std::string> tessPassive = zenko::bench::environment(ompNames, {"OMP_WAIT_POLICY=passive"});
  const std::vector<std::string> tessSingle = zenko::bench::environment(ompNames, {"OMP_THREAD_LIMIT=1"});
  const std::vector<std::string> ours = zenko::bench::environment({}, {});

  int failures = 0;
  for (const fs::path& page : pages) {
    std::vector<double> w[3], c[3], m[3], stage[5];
    std::string text;  // what our engine read, the last time
    size_t regions = 0;
    for (int r = 0; r < runs; ++r) {
      const zenko::bench::ChildRun runs3[3] = {
          zenko::bench::run_child({self, "--child", (work / "models").string(), page.string()}, ours, false),
          zenko::bench::run_child({"tesseract", page.string(), "stdout"}, tessPassive, true),
          zenko::bench::run_child({"tesseract", page.string(), "stdout"}, tessSingle, true),
      };
      for (int k = 0; k < 3; ++k) {
        if (!runs3[k].ok) {
          std::fprintf(stderr, "%s failed on %s\n", k == 0 ? "our engine" : "tesseract", page.c_str());
          ++failures;
          continue;
        }
        w[k].push_back(runs3[k].wall_ms), c[k].push_back(runs3[k].cpu_ms), m[k].push_back(runs3[k].peak_mb);
      }
      const size_t at = runs3[0].out.find(kFigures);
      if (at == std::string::npos) continue;
      std::istringstream figures(runs3[0].out.substr(at + std::strlen(kFigures)));
      for (auto& s : stage) {
        double v = 0;
        if (figures >> v) s.push_back(v);
      }
      figures >> regions;
      text.assign(std::istreambuf_iterator<char>(figures), {});
    }
    const double W[3] = {zenko::bench::median(w[0]), zenko::bench::median(w[1]), zenko::bench::median(w[2])};
    const double C[3] = {zenko::bench::median(c[0]), zenko::bench::median(c[1]), zenko::bench::median(c[2])};
    const double M[3] = {zenko::bench::median(m[0]), zenko::bench::median(m[1]), zenko::bench::median(m[2])};
    std::printf("\n%s\n", page.filename().c_str());
    std::printf("  %-28s %9s %9s %9s\n", "", "wall ms", "cpu ms", "peak MB");
    const char* names[3] = {"ours", "tesseract (passive OpenMP)", "tesseract (1 thread)"};
    for (int k = 0; k < 3; ++k) std::printf("  %-28s %9.0f %9.0f %9.1f\n", names[k], W[k], C[k], M[k]);
    for (int k = 1; k < 3; ++k)
      std::printf("  ratio to %-19s %8.2fx %8.2fx %8.2fx\n", names[k], W[0] / W[k], C[0] / C[k], M[0] / M[k]);
    std::printf("  our stages (ms): load %.0f, detect %.0f, classify %.0f, recognise %.0f, whole page %.0f\n",
                zenko::bench::median(stage[0]), zenko::bench::median(stage[1]), zenko::bench::median(stage[2]), zenko::bench::median(stage[3]), zenko::bench::median(stage[4]));
    std::printf("  our regions: %zu; text (random recogniser weights, so not readable):%s", regions, text.c_str());
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return failures == 0 ? 0 : 1;
}
