// Feature requests (function 5) for a 1920 x 1080 shared-memory image through
// the image-feature service over our pack, on the CPU and on the first Vulkan
// device, against OpenCV's img_hash perceptual hash (PHash) of the same
// pixels. The service's time covers the copy out of the block, the resize to
// the network's input and the network.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/img_hash.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imghash/img_hash.h"
#include "engine/imghash/img_hash_serv.h"
#include "host/util/text_encoding.h"
#include "nn/vulkan/gpu.h"
#include "tools/share_memory_write.h"

namespace {

const char kPhoto[] = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
const std::string kPack = std::string(ZENKO_BINARY_DIR) + "/engine/imghash/imghash.pack";

// The photo at 1920 x 1080 as RGB rows.
cv::Mat rgbPhoto() {
  const cv::Mat photo = cv::imread(kPhoto, cv::IMREAD_COLOR);
  if (photo.empty()) return {};
  cv::Mat sized;
  cv::resize(photo, sized, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA);
  cv::cvtColor(sized, sized, cv::COLOR_BGR2RGB);
  return sized;
}

void featureRequest(benchmark::State& state, int gpu) {
  const cv::Mat image = rgbPhoto();
  if (image.empty()) return state.SkipWithError("photos of mate-backgrounds not installed");
  if (gpu >= 0 && nn::get_gpu_count() <= gpu) return state.SkipWithError("no Vulkan device");
  zenko::ImgHash engine;
  engine.setGpu(gpu);
  if (!engine.loadModel(zenko::utf8ToWide(kPack.c_str()).c_str())) return state.SkipWithError("pack not built");
  zenko::ImgHashServ service(&engine);
  const std::string id = "imghash-bench-" + std::to_string(getpid());
  zenko::ShareMemoryDll::ShareMemoryWrite block(id);
  if (!block.write(image.data, image.total() * 3)) return state.SkipWithError("no shared-memory block");
  const nlohmann::json request = {
      {"cvtype", 16}, {"width", 1920}, {"height", 1080}, {"step", 1920 * 3}, {"shareid", id}};
  for (auto _ : state) {
    nlohmann::json reply;
    if (service.featureOfSharedImage(request, reply) != 100) return state.SkipWithError("feature failed");
    benchmark::DoNotOptimize(reply);
  }
  block.remove();
}

void phash(benchmark::State& state) {
  const cv::Mat image = rgbPhoto();
  if (image.empty()) return state.SkipWithError("photos of mate-backgrounds not installed");
  auto hasher = cv::img_hash::PHash::create();
  cv::Mat hash;
  for (auto _ : state) {
    hasher->compute(image, hash);
    benchmark::DoNotOptimize(hash.data);
  }
}

BENCHMARK_CAPTURE(featureRequest, cpu, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(featureRequest, vulkan, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(phash)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
