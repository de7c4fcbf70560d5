#pragma once
// The image model of an image-model pack: the network of its first param
// and weights entries, with input blob "input" and output blob "out",
// taking and giving R, G, B planes.
#include <filesystem>
#include <memory>

#include <opencv2/core.hpp>

#include "modelpack/model_pack_reader.h"
#include "modelpack/quorix_model_data.h"
#include "nn/net.h"

namespace zenko {

class NcnnImageModel {
 public:
  // On the Vulkan device `gpu` when it is 0 or more. False, silently, when
  // the pack, an entry or the network cannot be loaded.
  bool load(const std::filesystem::path& packPath, int gpu);
  // `in` is 8-bit BGR; `out` is the picture at the network's scale (see
  // runSquareImageNet). False when not loaded or the run fails.
  bool run(const cv::Mat& in, cv::Mat* out, int threads);

 private:
  nn::Net net_;
  ModelPackReader reader_;
  std::shared_ptr<QuorixModelData> weights_;
  std::shared_ptr<QuorixModelData> param_;
  bool loaded_ = false;
};

}  // namespace zenko
