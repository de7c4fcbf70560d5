/*
 * Keeps the process's single Vulkan instance in one leaked state object guarded by a mutex. Every
 * public function takes the lock and calls ensureInstance. On its first run, ensureInstance loads
 * the loader's global functions and creates an instance at the lower of the loader's version and
 * 1.2. It then loads the instance functions and records every physical device. A failed attempt is
 * not repeated until destroy_gpu_instance clears tried. Logical devices are created per index on
 * first request and stored parallel to the device facts.
 */
#include "nn/vulkan/gpu.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace nn {

namespace {

// The runtime uses nothing newer than Vulkan 1.2, so that is all it asks for.
constexpr std::uint32_t kWantedApiVersion = VK_API_VERSION_1_2;

struct GpuInstance {
  std::mutex mutex;
  bool tried = false;  // creation was attempted; cleared by destroy
  VulkanInstanceApi api;
  VkInstance instance = VK_NULL_HANDLE;
  // The position in this vector equals GpuInfo::device_index, because listDevices passes the loop
  // index.
  std::vector<GpuInfo> infos;
  std::vector<std::unique_ptr<VulkanDevice>> devices;  // parallel to infos
};

GpuInstance& state() {
  // Deliberately leaked: destroying the instance from a static destructor
  // would race with the driver's own exit handlers.
  static GpuInstance* instance = new GpuInstance;
  return *instance;
}

// A loader whose version query exists but fails is treated as 1.0. The result is capped at 1.2;
// for example, a 1.3 loader gives 1.2.
std::uint32_t instanceApiVersion(const VulkanInstanceApi& api) {
  std::uint32_t version = VK_API_VERSION_1_0;  // loaders without the query are 1.0
  if (api.vkEnumerateInstanceVersion && api.vkEnumerateInstanceVersion(&version) != VK_SUCCESS)
    version = VK_API_VERSION_1_0;
  return std::min(version, kWantedApiVersion);
}

// Uses the two-call enumeration. VK_INCOMPLETE is accepted, and count then holds how many handles
// were written, which the resize keeps. Each listed device gets one empty logical-device slot.
void listDevices(GpuInstance& s, std::uint32_t apiVersion) {
  std::uint32_t count = 0;
  if (s.api.vkEnumeratePhysicalDevices(s.instance, &count, nullptr) != VK_SUCCESS) return;
  std::vector<VkPhysicalDevice> physical(count);
  const VkResult result = s.api.vkEnumeratePhysicalDevices(s.instance, &count, physical.data());
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) return;
  physical.resize(count);
  for (std::uint32_t i = 0; i < count; ++i)
    s.infos.push_back(query_gpu_info(s.api, physical[i], apiVersion, static_cast<int>(i)));
  s.devices.resize(s.infos.size());
}

// Called with the mutex held.
void ensureInstance(GpuInstance& s) {
  // tried is set before any step that can fail, so every later call returns at once with whatever
  // state this attempt left.
  if (s.tried) return;
  s.tried = true;
  if (!load_vulkan_global_api(s.api)) return;

  const std::uint32_t apiVersion = instanceApiVersion(s.api);
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "zenkoserv";
  app.pEngineName = "nn";
  app.apiVersion = apiVersion;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;

  // The instance asks for no layers and no extensions.
  const VkResult result = s.api.vkCreateInstance(&info, nullptr, &s.instance);
  if (result != VK_SUCCESS) {
    // The usual case on a machine without a Vulkan driver: quietly no GPU.
    s.instance = VK_NULL_HANDLE;
    return;
  }
  if (!load_vulkan_instance_api(s.instance, s.api)) {
    std::fprintf(stderr, "Vulkan instance functions missing; GPU disabled\n");
    // vkDestroyInstance is looked up directly, because the instance table failed to load and may
    // not hold it.
    auto destroy =
        reinterpret_cast<PFN_vkDestroyInstance>(s.api.vkGetInstanceProcAddr(s.instance, "vkDestroyInstance"));
    if (destroy) destroy(s.instance, nullptr);
    s.instance = VK_NULL_HANDLE;
    return;
  }
  listDevices(s, apiVersion);
}

}  // namespace

int create_gpu_instance() {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  return s.instance != VK_NULL_HANDLE ? 0 : -1;
}

void destroy_gpu_instance() {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Logical devices go before the instance, since Vulkan requires child objects to be destroyed
  // first.
  s.devices.clear();
  s.infos.clear();
  if (s.instance != VK_NULL_HANDLE) s.api.vkDestroyInstance(s.instance, nullptr);
  s.instance = VK_NULL_HANDLE;
  // The table is reset so the next ensureInstance reloads every function from scratch.
  s.api = VulkanInstanceApi{};
  s.tried = false;
}

int get_gpu_count() {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  return static_cast<int>(s.infos.size());
}

// The strict < keeps the earliest device among equal types. For example, types [1, 0, 0] give
// index 1. best holds a device_index, which is usable as a position in infos.
int get_default_gpu_index() {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  int best = -1;
  for (const GpuInfo& info : s.infos)
    if (best < 0 || info.type < s.infos[best].type) best = info.device_index;
  return best;
}

// The returned reference outlives the lock and stays valid until destroy_gpu_instance clears
// infos.
const GpuInfo& get_gpu_info(int device_index) {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  if (device_index < 0 || device_index >= static_cast<int>(s.infos.size()))
    throw std::out_of_range("no GPU with index " + std::to_string(device_index));
  return s.infos[device_index];
}

// Creation runs under the lock, so two threads never create the same device. A failed create
// leaves the slot null and is tried again on the next call.
VulkanDevice* get_gpu_device(int device_index) {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  if (device_index < 0 || device_index >= static_cast<int>(s.infos.size())) return nullptr;
  auto& device = s.devices[device_index];
  if (!device) device = VulkanDevice::create(s.api, s.infos[device_index]);
  return device.get();
}

VkInstance get_gpu_instance() {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  return s.instance;
}

const VulkanInstanceApi& get_vulkan_instance_api() {
  GpuInstance& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureInstance(s);
  return s.api;
}

}  // namespace nn
