#include "host/archive/dll_instance.h"

#include <new>

#include "host/archive/extract_archive.h"

namespace zenko {

int KDllInstance::release() {
  delete this;
  return 0;
}

int KDllInstance::extract(const char* archivePath, const char* outputFolder) {
  return extractArchive(archivePath, outputFolder);
}

int KDllInstance::setVerbose(int on) {
  setExtractVerbose(on);
  return 0;
}

KDllInstance* CreateKDllInstance() { return new (std::nothrow) KDllInstance(); }

}  // namespace zenko
