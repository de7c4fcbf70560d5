#include "engine/imagemodels/ncnn_image_model.h"

#include "engine/imagemodels/device_net.h"
#include "engine/imagemodels/square_image_net.h"

namespace zenko {

bool NcnnImageModel::load(const std::filesystem::path& packPath, int gpu) {
  if (!reader_.open(packPath)) return false;
  weights_ = reader_.openEntry(kWeightsEntry, 0);
  param_ = reader_.openEntry(kParamEntry, 0);
  if (!weights_ || !param_ || !loadDeviceNet(net_, gpu, param_, weights_)) return false;
  loaded_ = true;
  return true;
}

bool NcnnImageModel::run(const cv::Mat& in, cv::Mat* out, int threads) {
  return loaded_ && runSquareImageNet(net_, in, out, threads, true, "input", "out") == 0;
}

}  // namespace zenko
