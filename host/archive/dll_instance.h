#pragma once
// The 7z extractor object behind IZ7DllInterface.
#include "host/archive/z7_interface.h"

namespace zenko {

class KDllInstance final : public IZ7DllInterface {
 public:
  int version() override { return 1; }
  int release() override;
  int extract(const char* archivePath, const char* outputFolder) override;
  int setVerbose(int on) override;

 private:
  ~KDllInstance() = default;  // only release() destroys it
  friend KDllInstance* CreateKDllInstance();
  KDllInstance() = default;
};

// A new extractor, owned by the caller until its release().
KDllInstance* CreateKDllInstance();

}  // namespace zenko
