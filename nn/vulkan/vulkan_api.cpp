/*
 * Fills the Vulkan function tables in three steps that must run in order. The global step opens
 * the system loader and takes vkGetInstanceProcAddr from it. The instance step uses that pointer
 * with a created instance. The device step uses the instance table's vkGetDeviceProcAddr with a
 * created device. Each step looks up every entry point of its X-macro list, also looks up a few
 * optional ones, and returns false if any listed entry point is missing; the optional ones may
 * stay null.
 */
#include "nn/vulkan/vulkan_api.h"

#include <dlfcn.h>

namespace nn {

namespace {

// The function-local static is initialised once and thread-safely by the language. A failed dlopen
// is cached as null, so later calls return null at once instead of retrying. The handle is never
// passed to dlclose.
PFN_vkGetInstanceProcAddr openLoader() {
  // Never closed: drivers loaded through it may keep exit handlers that
  // point into their code.
  static const PFN_vkGetInstanceProcAddr entry = [] {
    void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return PFN_vkGetInstanceProcAddr{nullptr};
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
  }();
  return entry;
}

}  // namespace

// Global-level commands are queried with a null instance, as Vulkan requires for commands reached
// before any instance exists.
#define NN_VK_LOAD_GLOBAL(name) api.name = reinterpret_cast<PFN_##name>(api.vkGetInstanceProcAddr(nullptr, #name));
#define NN_VK_LOAD_INSTANCE(name) api.name = reinterpret_cast<PFN_##name>(api.vkGetInstanceProcAddr(instance, #name));
#define NN_VK_LOAD_DEVICE(name) api.name = reinterpret_cast<PFN_##name>(instanceApi.vkGetDeviceProcAddr(device, #name));
// Every entry point looked up, then whether all of them were found.
#define NN_VK_REQUIRE(name) loaded &= api.name != nullptr;

bool load_vulkan_global_api(VulkanInstanceApi& api) {
  api.vkGetInstanceProcAddr = openLoader();
  if (!api.vkGetInstanceProcAddr) return false;
  // vkEnumerateInstanceVersion is looked up here but never passed to NN_VK_REQUIRE, so a loader
  // without it still succeeds and leaves the member null.
  NN_VK_GLOBAL_FUNCTIONS(NN_VK_LOAD_GLOBAL)
  NN_VK_LOAD_GLOBAL(vkEnumerateInstanceVersion)
  bool loaded = true;
  NN_VK_GLOBAL_FUNCTIONS(NN_VK_REQUIRE)
  return loaded;
}

bool load_vulkan_instance_api(VkInstance instance, VulkanInstanceApi& api) {
  NN_VK_INSTANCE_FUNCTIONS(NN_VK_LOAD_INSTANCE)
  NN_VK_LOAD_INSTANCE(vkGetPhysicalDeviceFeatures2)
  NN_VK_LOAD_INSTANCE(vkGetPhysicalDeviceMemoryProperties2)
  bool loaded = true;
  NN_VK_INSTANCE_FUNCTIONS(NN_VK_REQUIRE)
  return loaded;
}

bool load_vulkan_device_api(const VulkanInstanceApi& instanceApi, VkDevice device, VulkanDeviceApi& api) {
  NN_VK_DEVICE_FUNCTIONS(NN_VK_LOAD_DEVICE)
  bool loaded = true;
  NN_VK_DEVICE_FUNCTIONS(NN_VK_REQUIRE)
  return loaded;
}

}  // namespace nn
