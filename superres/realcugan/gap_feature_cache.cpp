/*
 * Builds tile keys and looks blobs up in the GPU and CPU maps, which are kept apart.
 */
#include "superres/realcugan/gap_feature_cache.h"

namespace zenko {

std::string GapFeatureCache::key_for(int yi, int xi, int ti, const std::string& name) {
  // Example: row 1, column 2, transform 0 and name f give "1-2-0-f".
  return std::to_string(yi) + "-" + std::to_string(xi) + "-" + std::to_string(ti) + "-" + name;
}

void GapFeatureCache::clear_all() {
  gpu_feats.clear();
  cpu_feats.clear();
}

bool GapFeatureCache::find(const std::string& key, nn::VkMat& blob) const {
  auto it = gpu_feats.find(key);
  // A stored empty blob reads as missing.
  if (it == gpu_feats.end() || it->second.empty()) return false;
  blob = it->second;
  return true;
}

bool GapFeatureCache::find(const std::string& key, nn::Mat& blob) const {
  auto it = cpu_feats.find(key);
  if (it == cpu_feats.end() || it->second.empty()) return false;
  blob = it->second;
  return true;
}

}  // namespace zenko
