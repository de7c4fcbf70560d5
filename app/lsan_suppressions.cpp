// Leaks of system libraries that the sanitizer build is not to report.
// p11-kit, loaded through OpenCV's image codecs (GDAL, curl, GnuTLS), makes
// a locale in its initialiser, and glibc's newlocale loses a few bytes of it
// (allocated in argz_add_sep) when the locale comes from LOCPATH. The fast
// unwinder stops inside glibc, so the glibc frame is the one to match.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
