#pragma once
// One of the engine's networks: its two model files, the device it runs on
// and one run of an 8-bit, 3-channel image through it. Every network takes
// the blob "input" and gives the blob "output".
#include <cstddef>
#include <functional>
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

  // The network's input for `image` (8-bit, 3 channels): pixels in stored
  // channel order, (value - mean) * norm per channel.
  static nn::Mat inputOf(const cv::Mat& image, const float mean[3], const float norm[3]);

  // The network's output for `input`. A network that is not loaded gives
  // an empty output and true: start-up goes on without models, and so does
  // recognition. False when a loaded network fails while it runs.
  // A run inside forEachItem keeps to its own thread.
  bool run(const nn::Mat& input, nn::Mat& output) const;

  // run(inputOf(image, mean, norm), output).
  bool run(const cv::Mat& image, const float mean[3], const float norm[3], nn::Mat& output) const;

  // f(i) for every i below n: side by side on the CPU, each item on one
  // thread (a text line's layers are too small to keep several threads
  // busy), on all the runtime's threads, handed out in order of i; in order
  // on a GPU. False as soon as an f answers false; an exception from f
  // reaches the caller.
  bool forEachItem(std::size_t n, const std::function<bool(std::size_t)>& f) const;

 private:
  bool loaded() const { return !net_.blobs().empty(); }

  const char* loadName_;
  const char* deviceName_;
  nn::Net net_;
};

}  // namespace zenko
