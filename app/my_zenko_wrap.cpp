#include "app/my_zenko_wrap.h"

#include <utility>

#include "app/zenko_impl.h"

namespace zenko {

MyZenkoWrap::MyZenkoWrap() : factory_(CreateZenkoImpl()) {}

int MyZenkoWrap::release() {
  IZenkoInterface* factory = std::exchange(factory_, nullptr);
  return factory ? factory->release() : -1;
}

}  // namespace zenko
