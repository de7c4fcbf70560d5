#pragma once
// Points the Vulkan loader at one driver file, so tests see the same devices
// on every machine. Call before the first GPU query of the process: the
// instance, once made, keeps the devices it found.
#include <cstdlib>

namespace zenko::test {

// Mesa's software Vulkan device (one device, "llvmpipe", type CPU).
inline constexpr char kLavapipeDriver[] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
// A driver file that does not exist: the loader finds no device.
inline constexpr char kMissingDriver[] = "/nonexistent/zenko-no-vulkan-driver.json";

inline void useOnlyVulkanDriver(const char* driverFile) {
  // The newer variables take precedence over VK_ICD_FILENAMES.
  unsetenv("VK_DRIVER_FILES");
  unsetenv("VK_ADD_DRIVER_FILES");
  setenv("VK_ICD_FILENAMES", driverFile, 1);
}

}  // namespace zenko::test
