#pragma once
// ZenkoImpl, the process's engine factory.
#include "app/zenko_interface.h"

namespace zenko {

class ZenkoImpl final : public IZenkoInterface {
 public:
  static constexpr int kVersion = 5;

  int version() override { return kVersion; }
  int release() override;
  IQuoOcr* CreateOcrLite() override;
  IQuoImgHash* CreateImgHashLite() override;
  IQuoQuorix* CreateQuorixLite() override;
  int init() override { return 0; }
  void shutdownGpu() override;
  void reserved() override {}
};

// A new factory, or null when it cannot be allocated.
IZenkoInterface* CreateZenkoImpl();

}  // namespace zenko
