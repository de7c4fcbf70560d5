#include "engine/imagemodels/device_net.h"

#include "modelpack/pack_net_loading.h"

namespace zenko {

bool loadDeviceNet(nn::Net& net, int gpu, const std::shared_ptr<QuorixModelData>& param,
                   const std::shared_ptr<QuorixModelData>& weights) {
  if (gpu >= 0) {
    net.opt.use_vulkan_compute = true;
    net.set_vulkan_device(gpu);
  }
  return reloadNet(net, param, weights);
}

bool reloadNet(nn::Net& net, const std::shared_ptr<QuorixModelData>& param,
               const std::shared_ptr<QuorixModelData>& weights) {
  return loadParamEntry(net, param) && loadWeightsEntry(net, weights);
}

}  // namespace zenko
