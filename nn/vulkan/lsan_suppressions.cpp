// Sanitizer builds only: leaks of system libraries that the leak check is not
// to report, for every program that links the Vulkan runtime.
// - Vulkan drivers and the loader (their modules are named libvulkan*): a
//   driver keeps blocks for the whole process, some of them reachable only
//   from its own threads' state (Mesa's software driver loses a few when a
//   device is made and destroyed). Drivers stay loaded to the end
//   (resident_drivers.cpp), so their frames keep the module's name.
// - p11-kit, loaded through OpenCV's image codecs (GDAL, curl, GnuTLS), makes
//   a locale in its initialiser, and glibc's newlocale loses a few bytes of it
//   (allocated in argz_add_sep) when the locale comes from LOCPATH. The fast
//   unwinder stops inside glibc, so the glibc frame is the one to match.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan\nleak:__argz_add_sep\n"; }
