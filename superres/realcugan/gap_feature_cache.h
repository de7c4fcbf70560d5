#pragma once
// The gap blobs of one sync-gap call, by tile and TTA transform: each tile's
// own blobs after a gap pass, the shared means after a synchronisation.
// A key is "yi-xi-ti-name" in the grid of the pass that stores it.
#include <map>
#include <string>

#include "nn/mat.h"
#include "nn/vulkan/vk_mat.h"

namespace zenko {

struct GapFeatureCache {
  static std::string key_for(int yi, int xi, int ti, const std::string& name);
  void clear_all();

  // A stored blob; false (never an empty blob) for a key not stored.
  bool find(const std::string& key, nn::VkMat& blob) const;
  bool find(const std::string& key, nn::Mat& blob) const;

  std::map<std::string, nn::VkMat> gpu_feats;
  std::map<std::string, nn::Mat> cpu_feats;
};

}  // namespace zenko
