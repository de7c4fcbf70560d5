#pragma once
// Puts a network from a pack's param and weights entries on its device.
#include <memory>

#include "modelpack/quorix_model_data.h"
#include "nn/net.h"

namespace zenko {

// Binds `net` to the Vulkan device `gpu` when it is 0 or more (the CPU
// otherwise), then loads the param and the weights by the pack's loading
// rule. False for a missing entry or a load the network refuses.
bool loadDeviceNet(nn::Net& net, int gpu, const std::shared_ptr<QuorixModelData>& param,
                   const std::shared_ptr<QuorixModelData>& weights);

// Loads the param and the weights again into a cleared `net`, on the device
// it is bound to.
bool reloadNet(nn::Net& net, const std::shared_ptr<QuorixModelData>& param,
               const std::shared_ptr<QuorixModelData>& weights);

}  // namespace zenko
