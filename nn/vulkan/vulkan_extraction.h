#pragma once
// Runs a network's layers on its Vulkan device: each layer with a kernel on
// the device, each other layer on the CPU with its inputs downloaded first;
// blobs move between host and device only where the backend changes.
#include "nn/net.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"

namespace nn {

class VulkanExtraction {
 public:
  // The hooks Net and Extractor call; installed by install().
  static void install();

  static int input(Extractor& ex, int blob_index, const VkMat& in);
  // Computes the blob into a host Mat, running and waiting on its own commands.
  static int extract(Extractor& ex, int blob_index, Mat& feat, int type);
  // Computes the blob into a device blob, recording into cmd.
  static int extract(Extractor& ex, int blob_index, VkMat& feat, VkCompute& cmd);

 private:
  struct State;
  static State& state(Extractor& ex);
  static int run(Extractor& ex, int blob_index, VkCompute& cmd, const Option& opt);
  static Option run_options(Extractor& ex);
  // One needed layer, on the device or the CPU; blobs no longer needed are released in light mode.
  static int forward_layer(Extractor& ex, int layer_index, std::vector<int>& pending, const std::vector<bool>& keep,
                           VkCompute& cmd, const Option& opt);
  static int forward_on_device(Extractor& ex, const Layer& layer, VkCompute& cmd, const Option& opt);
  // A layer without a kernel: its inputs downloaded, what was recorded run,
  // then the layer on the CPU.
  static int forward_on_cpu(Extractor& ex, int layer_index, std::vector<int>& pending, const std::vector<bool>& keep,
                            VkCompute& cmd, const Option& opt);
};

}  // namespace nn
