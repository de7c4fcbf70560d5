#include "ocr/engine/ocr_net.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

namespace zenko {

OcrNet::OcrNet(const char* loadName, const char* deviceName) : loadName_(loadName), deviceName_(deviceName) {}

bool OcrNet::loadModel(const std::string& path) {
  const int param = net_.load_param((path + ".param").c_str());
  const int model = net_.load_model((path + ".bin").c_str());
  if (param == 0 && model == 0) return true;
  std::printf("%s load param(%d), model(%d)\n", loadName_, param, model);
  return false;
}

void OcrNet::useGpu(int index) {
  if (index < 0) {
    net_.opt.use_vulkan_compute = false;
    std::printf("%s use Cpu\n", deviceName_);
  } else {
    net_.opt.use_vulkan_compute = true;
    net_.set_vulkan_device(index);
    std::printf("%s try to use Gpu%d\n", deviceName_, index);
  }
}

nn::Mat OcrNet::inputOf(const cv::Mat& image, const float mean[3], const float norm[3]) {
  CV_Assert(image.type() == CV_8UC3);
  // PIXEL_RGB without a conversion keeps the stored channel order.
  nn::Mat input =
      nn::Mat::from_pixels(image.data, nn::Mat::PIXEL_RGB, image.cols, image.rows, static_cast<int>(image.step));
  input.substract_mean_normalize(mean, norm);
  return input;
}

bool OcrNet::run(const cv::Mat& image, const float mean[3], const float norm[3], nn::Mat& output) const {
  output = nn::Mat();
  if (!loaded()) return true;  // not loaded: nothing to say on every call
  return run(inputOf(image, mean, norm), output);
}

bool OcrNet::run(const nn::Mat& input, nn::Mat& output) const {
  output = nn::Mat();
  if (!loaded()) return true;
  nn::Extractor extractor = net_.create_extractor();
  if (omp_in_parallel()) extractor.set_num_threads(1);
  return extractor.input("input", input) == 0 && extractor.extract("output", output) == 0;
}

bool OcrNet::forEachItem(std::size_t n, const std::function<bool(std::size_t)>& f) const {
  // Every thread: items come in a few shapes (text lines at their width
  // buckets), so they share their primitives and generated code.
  const int threads = net_.opt.use_vulkan_compute ? 1 : std::max(1, net_.opt.num_threads);
  // Each item's large blocks serve the next instead of going back to the
  // system: fresh pages cost a fault each.
  const nn::BlockReuseScope reuse;
  std::atomic<bool> ok{true};
  std::exception_ptr thrown;
  std::mutex thrownLock;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1 && n > 1)
  for (std::size_t i = 0; i < n; ++i) {
    if (!ok) continue;
    try {
      if (!f(i)) ok = false;
    } catch (...) {
      const std::lock_guard<std::mutex> lock(thrownLock);
      if (!thrown) thrown = std::current_exception();
      ok = false;
    }
  }
  if (thrown) std::rethrow_exception(thrown);
  return ok;
}

}  // namespace zenko
