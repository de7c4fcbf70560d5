// What the sanitizer build is not to report as leaks of this program.
#include <dlfcn.h>

// p11-kit, loaded through OpenCV's image codecs (GDAL, curl, GnuTLS), makes
// a locale in its initialiser, and glibc's newlocale loses a few bytes of it
// (allocated in argz_add_sep) when the locale comes from LOCPATH. The fast
// unwinder stops inside glibc, so the glibc frame is the one to match.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

// A Vulkan driver stays loaded to the end of the process. The Vulkan loader
// unloads it with the last instance, and what the driver keeps for the whole
// process (Mesa's software driver allocates a block in
// vkEnumeratePhysicalDevices) then looks leaked, from frames of a library no
// longer there, which no suppression can name. Loaded, the driver still
// holds the block. Every other library is closed as asked.
extern "C" int dlclose(void* handle) {
  if (dlsym(handle, "vk_icdGetInstanceProcAddr") != nullptr) return 0;
  static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
  return next(handle);
}
