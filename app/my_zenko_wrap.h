#pragma once
// MyZenkoWrap holds one engine factory and forwards to it; without one it
// answers -1 (version, release, init) or null (the create operations) and
// does nothing else.
#include "app/zenko_interface.h"

namespace zenko {

class MyZenkoWrap final : public IZenkoInterface {
 public:
  // Holds `factory` (owned; may be null).
  explicit MyZenkoWrap(IZenkoInterface* factory) : factory_(factory) {}
  // Holds a new ZenkoImpl.
  MyZenkoWrap();
  ~MyZenkoWrap() override { release(); }
  MyZenkoWrap(const MyZenkoWrap&) = delete;
  MyZenkoWrap& operator=(const MyZenkoWrap&) = delete;

  bool holdsFactory() const { return factory_ != nullptr; }

  int version() override { return factory_ ? factory_->version() : -1; }
  // Releases the held factory; the wrapper holds none afterwards.
  int release() override;
  IQuoOcr* CreateOcrLite() override { return factory_ ? factory_->CreateOcrLite() : nullptr; }
  IQuoImgHash* CreateImgHashLite() override { return factory_ ? factory_->CreateImgHashLite() : nullptr; }
  IQuoQuorix* CreateQuorixLite() override { return factory_ ? factory_->CreateQuorixLite() : nullptr; }
  int init() override { return factory_ ? factory_->init() : -1; }
  void shutdownGpu() override {
    if (factory_) factory_->shutdownGpu();
  }
  void reserved() override {
    if (factory_) factory_->reserved();
  }

 private:
  IZenkoInterface* factory_;
};

}  // namespace zenko
