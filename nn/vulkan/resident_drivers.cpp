// Sanitizer builds only: a Vulkan driver stays loaded to the end of the
// process. The Vulkan loader unloads it with the last instance, and what the
// driver keeps for the whole process (Mesa's software driver allocates a
// block in vkEnumeratePhysicalDevices) then looks leaked, from frames of a
// library no longer there, which no suppression can name. Loaded, the driver
// still holds the block, and the leak check sees nothing. Every other library
// is closed as asked, so leaks of our own plug-ins are still reported.
#include <dlfcn.h>

extern "C" int dlclose(void* handle) {
  if (dlsym(handle, "vk_icdGetInstanceProcAddr") != nullptr) return 0;
  static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
  return next(handle);
}

// The runtime's link interface names this as undefined, so that every program
// that links it gets this object, and its dlclose, even if it calls nothing
// of it.
extern "C" const int zenko_vulkan_drivers_stay_loaded = 0;
