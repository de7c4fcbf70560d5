#pragma once
// The alpha plane of a tile is not run through the network: it is enlarged
// on its own by a bicubic Interp layer of the scale, on the runner's device
// (or the CPU).
#include <memory>

#include "nn/layer.h"
#include "nn/option.h"

namespace nn {
class VulkanDevice;
}

namespace zenko {

class AlphaEnlargers {
 public:
  AlphaEnlargers() = default;
  ~AlphaEnlargers();
  AlphaEnlargers(const AlphaEnlargers&) = delete;
  AlphaEnlargers& operator=(const AlphaEnlargers&) = delete;

  // Bicubic layers for x2, x3 and x4 on vkdev (null: the CPU), their
  // pipelines made with opt. False when one cannot be made.
  bool create(const nn::VulkanDevice* vkdev, const nn::Option& opt);

  // The layer for scale 2, 3 or 4; null otherwise (scale 1 keeps the plane).
  const nn::Layer* for_scale(int scale) const;

 private:
  std::unique_ptr<nn::Layer> layers_[3];
  nn::Option opt_;
};

}  // namespace zenko
