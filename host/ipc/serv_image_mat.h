#pragma once
// The image record a service builds over a copied shared-memory payload and
// hands to an engine. It keeps the copy alive for its own life; the
// KestrelMat it holds does not own the pixels, so no engine frees them.
#include "host/ipc/image_record.h"
#include "host/ipc/share_memory.h"
#include "host/util/kestrel_mat.h"

namespace zenko {

class ServImageMat {
 public:
  ServImageMat() = default;
  // `record` must have passed imageRecordFits() against the copy's length.
  ServImageMat(const ImageRecord& record, ShareMemoryDll::Buffer pixels);

  // What engine operations take.
  const KestrelMat& mat() const { return mat_; }

  // Frees the copy and clears the pixel pointer.
  void release();

 private:
  ShareMemoryDll::Buffer pixels_;
  KestrelMat mat_;
};

}  // namespace zenko
