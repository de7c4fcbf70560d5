#pragma once
// IZenkoInterface, the factory through which every engine is made. The
// factory owns nothing: an engine belongs to its caller, who ends it through
// the engine's own release().
#include "engine/imghash/quo_img_hash.h"
#include "engine/quo_quorix.h"
#include "ocr/engine/quo_ocr.h"

namespace zenko {

class IZenkoInterface {
 public:
  virtual ~IZenkoInterface() = default;
  virtual int version() = 0;
  // Ends the factory object.
  virtual int release() = 0;
  // Engines in their initial state, or null.
  virtual IQuoOcr* CreateOcrLite() = 0;
  virtual IQuoImgHash* CreateImgHashLite() = 0;
  virtual IQuoQuorix* CreateQuorixLite() = 0;
  virtual int init() = 0;
  // Ends the GPU instance; no GPU work may follow.
  virtual void shutdownGpu() = 0;
  virtual void reserved() = 0;
};

}  // namespace zenko
