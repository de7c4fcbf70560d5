#include "app/zenko_impl.h"

#include <new>

#include "engine/imghash/img_hash.h"
#include "engine/quorix_engine.h"
#include "nn/vulkan/gpu.h"
#include "ocr/engine/ocr_lite.h"

namespace zenko {

int ZenkoImpl::release() {
  delete this;
  return 0;
}

IQuoOcr* ZenkoImpl::CreateOcrLite() { return new (std::nothrow) OcrLite(); }

IQuoImgHash* ZenkoImpl::CreateImgHashLite() { return new (std::nothrow) ImgHash(); }

IQuoQuorix* ZenkoImpl::CreateQuorixLite() { return new (std::nothrow) QuoQuorix(engineComponents()); }

void ZenkoImpl::shutdownGpu() { nn::destroy_gpu_instance(); }

IZenkoInterface* CreateZenkoImpl() { return new (std::nothrow) ZenkoImpl(); }

}  // namespace zenko
