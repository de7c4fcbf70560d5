#include "ocr/engine/ocr_net.h"

#include <cstdio>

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

bool OcrNet::run(const cv::Mat& image, const float mean[3], const float norm[3], nn::Mat& output) const {
  CV_Assert(image.type() == CV_8UC3);
  output = nn::Mat();
  if (net_.blobs().empty()) return true;  // not loaded: nothing to say on every call
  // PIXEL_RGB without a conversion keeps the stored channel order.
  nn::Mat input = nn::Mat::from_pixels(image.data, nn::Mat::PIXEL_RGB, image.cols, image.rows,
                                       static_cast<int>(image.step));
  input.substract_mean_normalize(mean, norm);
  nn::Extractor extractor = net_.create_extractor();
  return extractor.input("input", input) == 0 && extractor.extract("output", output) == 0;
}

}  // namespace zenko
