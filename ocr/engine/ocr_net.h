#pragma once
// One of the engine's networks: its two model files, the device it runs on
// and one run of an 8-bit, 3-channel image through it. Every network takes
// the blob "input" and gives the blob "output".
#include <string>

#include <opencv2/core.hpp>

#include "nn/mat.h"
#include "nn/net.h"

namespace zenko {

class OcrNet {
 public:
  // `loadName` and `deviceName` start the load and device messages.
  OcrNet(const char* loadName, const char* deviceName);

  // Loads path + ".param", then path + ".bin" (both are tried); on failure
  // prints "<loadName> load param(%d), model(%d)\n" and answers false.
  bool loadModel(const std::string& path);

  // Index < 0 runs on the CPU, else on Vulkan device `index`; takes effect
  // for models loaded afterwards.
  void useGpu(int index);

  // The network's output for `image` (pixels in stored channel order,
  // (value - mean) * norm per channel). A network that is not loaded gives
  // an empty output and true: start-up goes on without models, and so does
  // recognition. False when a loaded network fails while it runs.
  bool run(const cv::Mat& image, const float mean[3], const float norm[3], nn::Mat& output) const;

 private:
  const char* loadName_;
  const char* deviceName_;
  nn::Net net_;
};

}  // namespace zenko
