#include "engine/imagemodels/style_model_set.h"

#include <algorithm>
#include <cstddef>

#include "engine/imagemodels/device_net.h"
#include "engine/imagemodels/square_image_net.h"

namespace zenko {

bool StyleModelSet::load(const std::filesystem::path& packPath, int gpu) {
  if (!reader_.open(packPath)) return false;
  const std::shared_ptr<QuorixModelData> listEntry = reader_.openEntry(kJsonEntry, 0);
  try {
    if (!listEntry || !listEntry->parseStyleList(styles_)) return false;
  } catch (const std::exception&) {
    return false;
  }
  const std::size_t count = std::min<std::size_t>(std::max(styles_.count, 0), styles_.list.size());
  for (std::size_t i = 0; i < count; ++i) {
    const StyleEntry& style = styles_.list[i];
    auto weights = reader_.openEntry(kWeightsEntry, style.binidx);
    auto param = reader_.openEntry(kParamEntry, style.paridx);
    auto net = std::make_shared<nn::Net>();
    weightsEntries_.push_back(weights);
    paramEntries_.push_back(param);
    nets_.push_back(net);
    if (!loadDeviceNet(*net, gpu, param, weights)) return false;
  }
  loaded_ = true;
  return true;
}

bool StyleModelSet::run(const cv::Mat& in, cv::Mat* out, int styleId, int threads, bool swapRB) {
  if (!loaded_) return false;
  std::lock_guard hold(lock_);
  const std::size_t walked = std::min<std::size_t>(std::max(styles_.count, 0), nets_.size());
  for (std::size_t i = 0; i < walked; ++i) {
    if (styles_.list[i].uniqueid != styleId) continue;
    nn::Net& net = *nets_[i];
    const bool ran = runSquareImageNet(net, in, out, threads, swapRB, "in0", "out0") == 0;
    net.clear();
    const bool reloaded = reloadNet(net, paramEntries_[i], weightsEntries_[i]);
    return ran && reloaded;
  }
  return false;
}

}  // namespace zenko
