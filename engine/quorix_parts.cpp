#include "engine/quorix_parts.h"

#include "engine/imagemodels/image_model_jobs.h"

namespace zenko {

QuorixParts quorixParts() {
  QuorixParts parts;
  parts.runImageModel = runImageModelJob;
  parts.runStyleModel = runStyleModelJob;
  return parts;
}

}  // namespace zenko
