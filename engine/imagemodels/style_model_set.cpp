#include "engine/imagemodels/style_model_set.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "engine/imagemodels/device_net.h"
#include "engine/imagemodels/square_image_net.h"

namespace zenko {

namespace {

// A style's network: its param and weights entries.
using NetEntries = std::pair<int, int>;

}  // namespace

bool StyleModelSet::load(const std::filesystem::path& packPath, int gpu) {
  if (!reader_.open(packPath)) return false;
  const std::shared_ptr<QuorixModelData> listEntry = reader_.openEntry(kJsonEntry, 0);
  try {
    if (!listEntry || !listEntry->parseStyleList(styles_)) return false;
  } catch (const std::exception&) {
    return false;
  }
  const std::size_t count = std::min<std::size_t>(std::max(styles_.count, 0), styles_.list.size());
  if (count > kMaxStyles || !weightsWithinBudget(count)) return false;

  std::map<int, std::shared_ptr<QuorixModelData>> weightsAt, paramsAt;
  const auto opened = [this](auto& entries, int type, int n) {
    auto [entry, fresh] = entries.try_emplace(n);
    if (fresh) entry->second = reader_.openEntry(type, n);
    return entry->second;
  };
  std::map<NetEntries, std::shared_ptr<nn::Net>> netsOf;
  for (std::size_t i = 0; i < count; ++i) {
    const StyleEntry& style = styles_.list[i];
    auto weights = opened(weightsAt, kWeightsEntry, style.binidx);
    auto param = opened(paramsAt, kParamEntry, style.paridx);
    auto [net, fresh] = netsOf.try_emplace({style.paridx, style.binidx});
    if (fresh) net->second = std::make_shared<nn::Net>();
    weightsEntries_.push_back(weights);
    paramEntries_.push_back(param);
    nets_.push_back(net->second);
    if (fresh && !loadDeviceNet(*net->second, gpu, param, weights)) return false;
  }
  loaded_ = true;
  return true;
}

bool StyleModelSet::weightsWithinBudget(std::size_t count) const {
  std::set<NetEntries> counted;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const StyleEntry& style = styles_.list[i];
    if (!counted.insert({style.paridx, style.binidx}).second) continue;
    // A missing entry fails the load when its turn comes.
    const ModelPackEntry* weights = reader_.record(kWeightsEntry, style.binidx);
    total += weights != nullptr ? weights->size : 0;
    if (total > kMaxStyleWeightBytes) return false;
  }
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
