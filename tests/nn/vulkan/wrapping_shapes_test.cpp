// The networks of tests/nn/wrapping_shapes.h on lavapipe: the device layers
// refuse the same shapes as the CPU ones, before recording anything that
// would index past a buffer. (Inputs over untouchable memory stay on the CPU
// test: uploading them would read them.)
#include <gtest/gtest.h>

#include "nn/net.h"
#include "tests/nn/vulkan/vulkan_compare.h"
#include "tests/nn/wrapping_shapes.h"

namespace zenko::test {
namespace {

TEST_F(VulkanLayerTest, DeviceLayersRefuseShapesThatPassTheBoundOrWrap) {
  for (const WrappingShapeCase& c : wrapping_shape_cases()) {
    if (c.backing) continue;
    nn::Net net;
    net.opt.use_vulkan_compute = true;
    net.opt.use_fp16_storage = false;
    net.set_vulkan_device(0);
    expect_refused(c, net);
  }
}

}  // namespace
}  // namespace zenko::test
