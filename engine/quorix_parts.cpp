#include "engine/quorix_parts.h"

#include "engine/imagemodels/image_model_jobs.h"
#include "engine/quality/niqe_score.h"

namespace zenko {

QuorixParts quorixParts() {
  QuorixParts parts;
  parts.runImageModel = runImageModelJob;
  parts.runStyleModel = runStyleModelJob;
  parts.niqeScore = [](const char* imagePath, double* score) { return computeNiqeScore(imagePath, score); };
  return parts;
}

}  // namespace zenko
