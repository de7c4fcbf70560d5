// One image-model request on a 1920 x 1080 picture with a network of a
// small real model's cost (3 x 3 convolutions of 32 channels at 512 x 512),
// on the CPU and on the first Vulkan device: the whole request through the
// engine, and its steps (read, load, preparation, network, conversion,
// write). Prints the ratio of the whole request to the bare network run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "bench/ratio_reporter.h"
#include "engine/imagemodels/device_net.h"
#include "engine/imagemodels/image_model_jobs.h"
#include "engine/imagemodels/ncnn_image_model.h"
#include "engine/imagemodels/read_input_image.h"
#include "engine/imagemodels/square_image_net.h"
#include "modelpack/model_pack_reader.h"
#include "nn/vulkan/gpu_choice.h"
#include "tools/image_model_fixtures.h"

namespace {

namespace fs = std::filesystem;
constexpr int kChannels = 32;

// The pack, the picture and the output, in a folder of their own.
class Files {
 public:
  Files() : dir_(fs::temp_directory_path() / ("image-model-bench-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    zenko::tools::writeImageModelPack(pack(), zenko::tools::realisticNet(zenko::tools::kImageModelBlobs, kChannels),
                                      false);
    cv::Mat picture(1080, 1920, CV_8UC3);
    cv::randu(picture, 0, 256);
    cv::imwrite(input().string(), picture);
  }
  ~Files() { fs::remove_all(dir_); }
  fs::path pack() const { return dir_ / "image.pack"; }
  fs::path input() const { return dir_ / "picture.jpg"; }
  fs::path output() const { return dir_ / "result.png"; }

 private:
  fs::path dir_;
};

const Files& files() {
  static const Files made;
  return made;
}

int device(bool vulkan) { return vulkan ? nn::chooseGpu() : -1; }

cv::Mat readPicture() {
  cv::Mat image;
  zenko::readInputImage(files().input().string(), &image);
  return image;
}

// The pack's network, loaded on the CPU or the Vulkan device.
bool loadNet(nn::Net& net, bool vulkan) {
  zenko::ModelPackReader reader;
  return reader.open(files().pack()) &&
         zenko::loadDeviceNet(net, device(vulkan), reader.openEntry(zenko::kParamEntry, 0),
                              reader.openEntry(zenko::kWeightsEntry, 0));
}

bool runNet(const nn::Net& net, const nn::Mat& input, nn::Mat& output) {
  nn::Extractor extractor = net.create_extractor();
  extractor.set_num_threads(4);
  return extractor.input("input", input) == 0 && extractor.extract("out", output, 0) == 0;
}

void BM_Request(benchmark::State& state, bool vulkan) {
  if (vulkan && nn::chooseGpu() < 0) return state.SkipWithError("no Vulkan device");
  for (auto _ : state) {
    const cv::Mat image = readPicture();
    if (!zenko::runImageModelJob(files().pack().string(), device(vulkan), 4, image, files().output().string())) {
      return state.SkipWithError("the request failed");
    }
  }
}

void BM_Load(benchmark::State& state, bool vulkan) {
  if (vulkan && nn::chooseGpu() < 0) return state.SkipWithError("no Vulkan device");
  for (auto _ : state) {
    zenko::NcnnImageModel model;
    if (!model.load(files().pack(), device(vulkan))) return state.SkipWithError("the pack did not load");
  }
}

void BM_Network(benchmark::State& state, bool vulkan) {
  if (vulkan && nn::chooseGpu() < 0) return state.SkipWithError("no Vulkan device");
  nn::Net net;
  if (!loadNet(net, vulkan)) return state.SkipWithError("the network did not load");
  const nn::Mat input = zenko::squareNetInput(readPicture(), true);
  nn::Mat output;
  for (auto _ : state) {
    if (!runNet(net, input, output)) return state.SkipWithError("the run failed");
  }
}

void BM_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readPicture().data);
}

void BM_Preparation(benchmark::State& state) {
  const cv::Mat image = readPicture();
  for (auto _ : state) benchmark::DoNotOptimize(zenko::squareNetInput(image, true).data);
}

// The network's output for the picture, run once on the CPU.
nn::Mat networkOutput() {
  nn::Net net;
  nn::Mat output;
  if (loadNet(net, false)) runNet(net, zenko::squareNetInput(readPicture(), true), output);
  return output;
}

void BM_Conversion(benchmark::State& state) {
  const nn::Mat output = networkOutput();
  if (output.c != 3) return state.SkipWithError("the run failed");
  for (auto _ : state) benchmark::DoNotOptimize(zenko::squareNetPicture(output, {1920, 1080}).data);
}

void BM_Write(benchmark::State& state) {
  const nn::Mat output = networkOutput();
  if (output.c != 3) return state.SkipWithError("the run failed");
  const cv::Mat result = zenko::squareNetPicture(output, {1920, 1080});
  for (auto _ : state) cv::imwrite(files().output().string(), result);
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preparation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load, cpu, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load, vulkan, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Network, cpu, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Network, vulkan, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Request, cpu, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Request, vulkan, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* device : {"cpu", "vulkan"}) {
    if (auto r = reporter.ratio(std::string("BM_Request/") + device, std::string("BM_Network/") + device)) {
      std::printf("%s: whole request / bare network run: %.2f\n", device, *r);
    }
  }
  benchmark::Shutdown();
  return 0;
}
