// The Vulkan entry points of Net and Extractor. Binding a network to a device
// installs the backend, so a program that never does runs on the CPU alone.
#include <cstdio>

#include "nn/net.h"
#include "nn/vulkan/gpu.h"
#include "nn/vulkan/vulkan_extraction.h"

namespace nn {

void Net::set_vulkan_device(int device_index) {
  VulkanExtraction::install();
  vkdev_index_ = device_index;
  vkdev_ = get_gpu_device(device_index);
  if (!vkdev_) std::fprintf(stderr, "nn: no Vulkan device %d; the network runs on the CPU\n", device_index);
}

void Net::set_vulkan_device(const VulkanDevice* vkdev) {
  VulkanExtraction::install();
  vkdev_ = vkdev;
  vkdev_index_ = vkdev ? vkdev->info().device_index : -1;
}

int Extractor::input(const char* blob_name, const VkMat& in) {
  return VulkanExtraction::input(*this, net_->find_blob_index_by_name(blob_name), in);
}

int Extractor::input(int blob_index, const VkMat& in) { return VulkanExtraction::input(*this, blob_index, in); }

int Extractor::extract(const char* blob_name, VkMat& feat, VkCompute& cmd) {
  const int index = net_->find_blob_index_by_name(blob_name);
  if (index < 0) {
    std::fprintf(stderr, "nn: no blob named %s\n", blob_name ? blob_name : "(null)");
    return kFailed;
  }
  return VulkanExtraction::extract(*this, index, feat, cmd);
}

int Extractor::extract(int blob_index, VkMat& feat, VkCompute& cmd) {
  return VulkanExtraction::extract(*this, blob_index, feat, cmd);
}

}  // namespace nn
