/*
 * Exercises the GPU runtime against the lavapipe software driver: the device list and its recorded
 * facts, the logical device made on first use, first use from many threads, refused indexes, and a
 * destroy followed by a fresh start. The helpers prove a device really runs work. createHostBuffer
 * makes a host-visible coherent buffer, recordFill records a fill plus a barrier, and
 * submitAndWait runs it on the compute queue behind a fence. fillOnDevice chains these, maps the
 * memory, copies the words out and releases everything it made.
 */
#include "nn/vulkan/gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/nn/vulkan/single_driver_test.h"

namespace nn {
namespace {

using LavapipeTest = zenko::test::SingleDriverTest<zenko::test::kLavapipeDriver>;

// Returns the first memory type whose bit is set in `allowed` and whose flags include every
// `wanted` bit. For example, allowed 0b110 skips type 0 and tries types 1 then 2. Returns nullopt
// when no type fits.
std::optional<std::uint32_t> findMemoryType(const GpuInfo& info, std::uint32_t allowed, VkMemoryPropertyFlags wanted) {
  const auto& memory = info.memory_properties;
  for (std::uint32_t t = 0; t < memory.memoryTypeCount; ++t) {
    if ((allowed & (1u << t)) && (memory.memoryTypes[t].propertyFlags & wanted) == wanted) return t;
  }
  return std::nullopt;
}

// The caller owns both handles and must destroy the buffer and free the memory.
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
};

// A buffer of `bytes` bound to host-visible, coherent memory.
HostBuffer createHostBuffer(const VulkanDevice& device, VkDeviceSize bytes) {
  const VulkanDeviceApi& vk = device.api();
  const VkDevice dev = device.vk_device();
  HostBuffer host;
  VkBufferCreateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = bytes;
  // Transfer-destination usage is what vkCmdFillBuffer needs on its target.
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  EXPECT_EQ(vk.vkCreateBuffer(dev, &bufferInfo, nullptr, &host.buffer), VK_SUCCESS);
  VkMemoryRequirements needs{};
  vk.vkGetBufferMemoryRequirements(dev, host.buffer, &needs);
  const auto type = findMemoryType(device.info(), needs.memoryTypeBits,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  EXPECT_TRUE(type.has_value());
  VkMemoryAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // Allocates the size the driver asks for, which can be larger than `bytes`.
  allocInfo.allocationSize = needs.size;
  allocInfo.memoryTypeIndex = type.value_or(0);
  EXPECT_EQ(vk.vkAllocateMemory(dev, &allocInfo, nullptr, &host.memory), VK_SUCCESS);
  EXPECT_EQ(vk.vkBindBufferMemory(dev, host.buffer, host.memory, 0), VK_SUCCESS);
  return host;
}

// A one-time command buffer from `pool` that fills `buffer` with `pattern`
// and makes the writes visible to the host.
VkCommandBuffer recordFill(const VulkanDevice& device, VkCommandPool pool, VkBuffer buffer, VkDeviceSize bytes,
                           std::uint32_t pattern) {
  const VulkanDeviceApi& vk = device.api();
  VkCommandBufferAllocateInfo cmdInfo{};
  cmdInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  cmdInfo.commandPool = pool;
  cmdInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cmdInfo.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  EXPECT_EQ(vk.vkAllocateCommandBuffers(device.vk_device(), &cmdInfo, &cmd), VK_SUCCESS);

  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // Recorded for a single submission only.
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  EXPECT_EQ(vk.vkBeginCommandBuffer(cmd, &begin), VK_SUCCESS);
  // Writes `pattern` into each 4-byte word. Vulkan requires a size that is a multiple of 4, and
  // words * 4 always is.
  vk.vkCmdFillBuffer(cmd, buffer, 0, bytes, pattern);
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  // Orders the transfer write before host reads, so the mapped copy in fillOnDevice sees the
  // filled values. The memory is coherent, so no invalidate is needed.
  vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr,
                          0, nullptr);
  EXPECT_EQ(vk.vkEndCommandBuffer(cmd), VK_SUCCESS);
  return cmd;
}

// Runs `cmd` on the device's compute queue to its end.
void submitAndWait(const VulkanDevice& device, VkCommandBuffer cmd) {
  const VulkanDeviceApi& vk = device.api();
  const VkDevice dev = device.vk_device();
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  VkFence fence = VK_NULL_HANDLE;
  EXPECT_EQ(vk.vkCreateFence(dev, &fenceInfo, nullptr, &fence), VK_SUCCESS);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  EXPECT_EQ(vk.vkQueueSubmit(device.compute_queue(), 1, &submit, fence), VK_SUCCESS);
  // The timeout is in nanoseconds: 10 seconds.
  EXPECT_EQ(vk.vkWaitForFences(dev, 1, &fence, VK_TRUE, 10'000'000'000ull), VK_SUCCESS);
  vk.vkDestroyFence(dev, fence, nullptr);
}

// Fills a host-visible buffer with `pattern` through a command buffer on the
// device's compute queue and reads it back.
std::vector<std::uint32_t> fillOnDevice(const VulkanDevice& device, std::uint32_t pattern, std::size_t words) {
  const VulkanDeviceApi& vk = device.api();
  const VkDevice dev = device.vk_device();
  const VkDeviceSize bytes = words * sizeof(std::uint32_t);
  std::vector<std::uint32_t> out;

  const HostBuffer host = createHostBuffer(device, bytes);
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.queueFamilyIndex = device.compute_queue_family_index();
  VkCommandPool pool = VK_NULL_HANDLE;
  EXPECT_EQ(vk.vkCreateCommandPool(dev, &poolInfo, nullptr, &pool), VK_SUCCESS);
  submitAndWait(device, recordFill(device, pool, host.buffer, bytes, pattern));

  void* mapped = nullptr;
  // If mapping fails, `out` stays empty, and the callers' size checks then fail.
  if (vk.vkMapMemory(dev, host.memory, 0, bytes, 0, &mapped) == VK_SUCCESS) {
    out.resize(words);
    std::memcpy(out.data(), mapped, bytes);
    vk.vkUnmapMemory(dev, host.memory);
  }
  // Destroying the pool also frees the command buffer that recordFill allocated from it.
  vk.vkDestroyCommandPool(dev, pool, nullptr);
  vk.vkDestroyBuffer(dev, host.buffer, nullptr);
  vk.vkFreeMemory(dev, host.memory, nullptr);
  return out;
}

TEST_F(LavapipeTest, ListsTheSoftwareDeviceWithItsFacts) {
  ASSERT_EQ(create_gpu_instance(), 0);
  EXPECT_NE(get_gpu_instance(), VK_NULL_HANDLE);
  ASSERT_EQ(get_gpu_count(), 1);
  const GpuInfo& info = get_gpu_info(0);
  // The same address on both calls shows the info list is built once and not per call.
  EXPECT_EQ(&info, &get_gpu_info()) << "the list is made once";

  EXPECT_NE(info.physical_device, VK_NULL_HANDLE);
  EXPECT_EQ(info.device_index, 0);
  EXPECT_EQ(info.type, kGpuCpu);
  EXPECT_EQ(info.device_name.rfind("llvmpipe", 0), 0u) << info.device_name;
  EXPECT_EQ(info.vendor_id, 0x10005u) << "Mesa's vendor id";
  // lavapipe speaks Vulkan 1.3; the runtime asks for no more than 1.2.
  EXPECT_EQ(info.api_version, static_cast<std::uint32_t>(VK_API_VERSION_1_2));

  ASSERT_GE(info.memory_properties.memoryHeapCount, 1u);
  EXPECT_GT(info.memory_properties.memoryHeaps[0].size, 0u);
  EXPECT_GE(info.memory_properties.memoryTypeCount, 1u);
  EXPECT_GT(info.max_shared_memory_size(), 0u);
  // max_shared_memory_size reports the compute shared-memory limit from the device limits.
  EXPECT_EQ(info.max_shared_memory_size(), info.limits.maxComputeSharedMemorySize);
  EXPECT_GT(info.limits.maxComputeWorkGroupInvocations, 0u);

  ASSERT_GE(info.compute_queue_family_index, 0);
  // Checks the index is in range before it is used to index queue_families below.
  ASSERT_LT(info.compute_queue_family_index, static_cast<int>(info.queue_families.size()));
  EXPECT_TRUE(info.queue_families[info.compute_queue_family_index].queueFlags & VK_QUEUE_COMPUTE_BIT);
  EXPECT_EQ(info.compute_queue_count, 1) << "lavapipe's one compute queue";

  // lavapipe has 16- and 8-bit storage buffers and fp16/int8 shader arithmetic.
  EXPECT_TRUE(info.support_fp16_storage);
  EXPECT_TRUE(info.support_int8_storage);
  EXPECT_TRUE(info.support_fp16_arithmetic);
  EXPECT_TRUE(info.support_int8_arithmetic);
}

TEST_F(LavapipeTest, DeviceIsMadeOnFirstUseAndRunsWorkOnItsComputeQueue) {
  VulkanDevice* device = get_gpu_device(0);
  ASSERT_NE(device, nullptr);
  // A second call returns the stored device instead of making another.
  EXPECT_EQ(get_gpu_device(0), device) << "one logical device per physical device";
  EXPECT_EQ(&device->info(), &get_gpu_info(0));
  EXPECT_NE(device->vk_device(), VK_NULL_HANDLE);
  EXPECT_NE(device->compute_queue(), VK_NULL_HANDLE);
  EXPECT_EQ(static_cast<int>(device->compute_queue_family_index()), device->info().compute_queue_family_index);

  // 1024 words, each of which must come back as the pattern; a short or empty read fails the size
  // check first.
  const auto words = fillOnDevice(*device, 0xC0FFEE11u, 1024);
  ASSERT_EQ(words.size(), 1024u);
  for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], 0xC0FFEE11u) << i;
}

TEST_F(LavapipeTest, ConcurrentFirstUseMakesOneDevice) {
  constexpr int kThreads = 8;
  std::vector<VulkanDevice*> seen(kThreads);
  std::vector<std::thread> threads;
  // Eight threads race on the first get_gpu_device(0).
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&seen, t] { seen[t] = get_gpu_device(0); });
  for (auto& th : threads) th.join();
  ASSERT_NE(seen[0], nullptr);
  // A set of size 1 means every thread got the same device pointer.
  EXPECT_EQ(std::set<VulkanDevice*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(LavapipeTest, IndexesOutsideTheListAreRefused) {
  ASSERT_EQ(get_gpu_count(), 1);
  // -1 lies below the one-device list, and 1 and 99 lie past it. get_gpu_device signals this with
  // nullptr, while get_gpu_info throws.
  for (int index : {-1, 1, 99}) {
    EXPECT_EQ(get_gpu_device(index), nullptr) << index;
    EXPECT_THROW(get_gpu_info(index), std::out_of_range) << index;
  }
}

TEST_F(LavapipeTest, DestroyReleasesEverythingAndTheNextUseStartsAgain) {
  VulkanDevice* first = get_gpu_device(0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(fillOnDevice(*first, 1u, 16).size(), 16u);

  destroy_gpu_instance();
  destroy_gpu_instance();  // a second shutdown is harmless

  // A count of 1 after the destroy shows the list is built again on next use.
  ASSERT_EQ(get_gpu_count(), 1);
  VulkanDevice* second = get_gpu_device(0);
  ASSERT_NE(second, nullptr);
  const auto words = fillOnDevice(*second, 7u, 16);
  ASSERT_EQ(words.size(), 16u);
  // The last word holding the new pattern shows the second device really ran the fill.
  EXPECT_EQ(words[15], 7u);
}

}  // namespace
}  // namespace nn
