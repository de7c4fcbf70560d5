// The NIQE score against OpenCV's BRISQUE (the quality module) on the same
// photo at 1920 x 1080 and 4096 x 2160, one run each. Debian ships no BRISQUE
// model, so the peer gets a small support-vector model trained here on the
// features of a few photos; its prediction is a small part of its time, the
// features are the bulk, as in NIQE.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ml.hpp>
#include <opencv2/quality/qualitybrisque.hpp>

#include "engine/quality/niqe.h"

namespace {

const char kPhotoFolder[] = "/usr/share/backgrounds/mate/nature/";

cv::Mat photoAt(cv::Size size) {
  const cv::Mat photo = cv::imread(std::string(kPhotoFolder) + "LadyBird.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return {};
  cv::Mat out;
  cv::resize(photo, out, size, 0, 0, cv::INTER_CUBIC);
  return out;
}

cv::Ptr<cv::quality::QualityBRISQUE> makeBrisque() {
  cv::Mat features;
  for (const char* name : {"Aqua.jpg", "Blinds.jpg", "Garden.jpg", "Wood.jpg", "Storm.jpg", "Dune.jpg"}) {
    cv::Mat photo = cv::imread(std::string(kPhotoFolder) + name, cv::IMREAD_COLOR), row;
    cv::resize(photo, photo, cv::Size(640, 400), 0, 0, cv::INTER_AREA);
    cv::quality::QualityBRISQUE::computeFeatures(photo, row);
    features.push_back(row.reshape(1, 1));
  }
  features.convertTo(features, CV_32F);
  cv::Mat range(2, features.cols, CV_32F);
  cv::reduce(features, range.row(0), 0, cv::REDUCE_MIN);
  cv::reduce(features, range.row(1), 0, cv::REDUCE_MAX);
  cv::Mat scaled(features.size(), CV_32F);
  for (int i = 0; i < features.rows; ++i) {
    scaled.row(i) = 2 * (features.row(i) - range.row(0)) / (range.row(1) - range.row(0) + 1e-6) - 1;
  }
  auto svm = cv::ml::SVM::create();
  svm->setType(cv::ml::SVM::EPS_SVR);
  svm->setKernel(cv::ml::SVM::RBF);
  svm->setP(0.1);
  const cv::Mat targets = (cv::Mat_<float>(6, 1) << 20, 25, 30, 35, 60, 40);
  svm->train(scaled, cv::ml::ROW_SAMPLE, targets);
  return cv::quality::QualityBRISQUE::create(svm, range);
}

void niqe(benchmark::State& state, cv::Size size) {
  const cv::Mat image = photoAt(size);
  if (image.empty()) return state.SkipWithError("photos of mate-backgrounds not installed");
  const zenko::NIQE scorer;
  for (auto _ : state) benchmark::DoNotOptimize(scorer.score(image));
}

void brisque(benchmark::State& state, cv::Size size) {
  const cv::Mat image = photoAt(size);
  if (image.empty()) return state.SkipWithError("photos of mate-backgrounds not installed");
  auto scorer = makeBrisque();
  for (auto _ : state) benchmark::DoNotOptimize(scorer->compute(image));
}

BENCHMARK_CAPTURE(niqe, 1920x1080, cv::Size(1920, 1080))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(brisque, 1920x1080, cv::Size(1920, 1080))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(niqe, 4096x2160, cv::Size(4096, 2160))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(brisque, 4096x2160, cv::Size(4096, 2160))->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
