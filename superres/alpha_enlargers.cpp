#include "superres/alpha_enlargers.h"

#include "nn/param_dict.h"

namespace zenko {

AlphaEnlargers::~AlphaEnlargers() {
  for (auto& layer : layers_)
    if (layer) layer->destroy_pipeline(opt_);
}

bool AlphaEnlargers::create(const nn::VulkanDevice* vkdev, const nn::Option& opt) {
  opt_ = opt;
  for (int i = 0; i < 3; ++i) {
    layers_[i].reset(nn::create_layer("Interp"));
    if (!layers_[i]) return false;
    layers_[i]->vkdev = vkdev;
    nn::ParamDict pd;
    pd.set(0, 3);  // bicubic
    pd.set(1, static_cast<float>(i + 2));
    pd.set(2, static_cast<float>(i + 2));
    if (layers_[i]->load_param(pd) != 0 || layers_[i]->create_pipeline(opt) != 0) return false;
    if (vkdev && opt.use_vulkan_compute && !layers_[i]->support_vulkan) return false;
  }
  return true;
}

const nn::Layer* AlphaEnlargers::for_scale(int scale) const {
  return scale >= 2 && scale <= 4 ? layers_[scale - 2].get() : nullptr;
}

}  // namespace zenko
