#include "host/archive/z7_dll_wrap.h"

#include "host/archive/dll_instance.h"

namespace zenko {

KZ7DllWrap::KZ7DllWrap() : held_(CreateKDllInstance()) {}

KZ7DllWrap::~KZ7DllWrap() {
  if (held_ != nullptr) held_->release();
}

int KZ7DllWrap::version() { return held_ != nullptr ? held_->version() : -1; }

int KZ7DllWrap::release() {
  if (held_ == nullptr) return -1;
  const int result = held_->release();
  held_ = nullptr;
  return result;
}

int KZ7DllWrap::extract(const char* archivePath, const char* outputFolder) {
  return held_ != nullptr ? held_->extract(archivePath, outputFolder) : kZ7ErrorFail;
}

int KZ7DllWrap::setVerbose(int on) { return held_ != nullptr ? held_->setVerbose(on) : kZ7ErrorFail; }

}  // namespace zenko
