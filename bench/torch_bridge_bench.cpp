// A 1920 x 1080 photo scored by a small convolutional TorchScript model:
// through the engine (code 18: the bridge reads the file, converts it and
// runs forward) against a bare libtorch program that runs the same forward
// on the same tensor, and against one that also reads and converts the file.
// Each side runs its model twice before the timed runs: TorchScript's
// executor profiles and optimises a graph on its first runs.
#include <torch/script.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/ratio_reporter.h"
#include "engine/bridges/my_quo_torch_wrap.h"
#include "engine/quality/quality_metric_code.h"
#include "engine/quorix_engine.h"
#include "host/util/text_encoding.h"

namespace {

const std::string kFolder = "/tmp/zenko-torch-bridge-bench";
const std::string kPhoto = kFolder + "/photo.png";
const std::string kModel = kFolder + "/model.pt";

bool writePhotoAndModel() {
  cv::Mat photo = cv::imread("/usr/share/backgrounds/mate/nature/LadyBird.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return false;
  cv::resize(photo, photo, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA);
  std::filesystem::create_directories(kFolder);
  torch::manual_seed(1);
  torch::jit::Module model("SmallQuality");
  model.register_parameter("w1", torch::randn({16, 3, 3, 3}) * 0.1, false);
  model.register_parameter("w2", torch::randn({16, 16, 3, 3}) * 0.1, false);
  model.register_parameter("w3", torch::randn({1, 16, 3, 3}) * 0.1, false);
  model.define(R"(
def forward(self, x):
    y = torch.relu(torch.conv2d(x, self.w1, stride=[2, 2], padding=[1, 1]))
    y = torch.relu(torch.conv2d(y, self.w2, stride=[2, 2], padding=[1, 1]))
    return torch.conv2d(y, self.w3, stride=[2, 2], padding=[1, 1]).mean()
)");
  model.save(kModel);
  return cv::imwrite(kPhoto, photo);
}

torch::Tensor readTensor(const std::string& path) {
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  image.convertTo(image, CV_32FC3, 1.0 / 255);
  return torch::from_blob(image.data, {1, image.rows, image.cols, 3}).permute({0, 3, 1, 2}).contiguous();
}

void BM_Engine(benchmark::State& state) {
  zenko::EngineComponents components;
  components.makeTorchBridge = [](const std::string& torchDir) -> std::shared_ptr<zenko::IQuoTorchInterface> {
    return std::make_shared<zenko::MyQuoTorchWrap>(torchDir, ZENKO_TORCH_BRIDGE_LIBRARY);
  };
  zenko::QuoQuorix engine(std::move(components));
  if (!engine.init(zenko::kTorchBridge, zenko::utf8ToWide(kModel.c_str()).c_str(), u"" ZENKO_TORCH_RUNTIME_DIR)) {
    return state.SkipWithError("the bridge did not load the model");
  }
  const std::u16string photo = zenko::utf8ToWide(kPhoto.c_str());
  float score = 0;
  for (int warmUp = 0; warmUp < 2; ++warmUp) engine.scoreImage(zenko::kTorchScore, photo.c_str(), &score);
  for (auto _ : state) {
    if (engine.scoreImage(zenko::kTorchScore, photo.c_str(), &score) != 100) return state.SkipWithError("not scored");
  }
  state.counters["score"] = score;
}

void bare(benchmark::State& state, bool readEachTime) {
  torch::jit::Module model = torch::jit::load(kModel);
  model.eval();
  const torch::Tensor tensor = readTensor(kPhoto);
  double score = 0;
  for (int warmUp = 0; warmUp < 2; ++warmUp) {
    const c10::InferenceMode inference;
    model.forward({tensor});
  }
  for (auto _ : state) {
    const c10::InferenceMode inference;
    score = model.forward({readEachTime ? readTensor(kPhoto) : tensor}).toTensor().item<double>();
  }
  state.counters["score"] = score;
}

void BM_BareForward(benchmark::State& state) { bare(state, false); }
void BM_BareReadAndForward(benchmark::State& state) { bare(state, true); }

BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadAndForward)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!writePhotoAndModel()) {
    std::fprintf(stderr, "LadyBird.jpg of mate-backgrounds not found: run scripts/install-deps.sh\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_Engine", "BM_BareForward")) std::printf("engine / bare forward: %.2f\n", *r);
  if (auto r = reporter.ratio("BM_Engine", "BM_BareReadAndForward")) {
    std::printf("engine / bare read and forward: %.2f\n", *r);
  }
  benchmark::Shutdown();
  return 0;
}
