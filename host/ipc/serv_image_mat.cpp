#include "host/ipc/serv_image_mat.h"

#include <utility>

namespace zenko {

ServImageMat::ServImageMat(const ImageRecord& record, ShareMemoryDll::Buffer pixels)
    : pixels_(std::move(pixels)),
      mat_(static_cast<std::int32_t>(record.cvtype), static_cast<std::int32_t>(record.width),
           static_cast<std::int32_t>(record.height), reinterpret_cast<std::uint8_t*>(pixels_.get()),
           static_cast<std::int32_t>(record.step), false) {}

void ServImageMat::release() {
  mat_.release();
  pixels_.reset();
}

}  // namespace zenko
