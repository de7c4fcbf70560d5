#include "engine/quorix_parts.h"

#include <memory>

#include "engine/imagemodels/image_model_jobs.h"
#include "engine/quality/full_reference_score.h"
#include "engine/quality/my_brisque.h"
#include "engine/quality/niqe_score.h"

namespace zenko {

QuorixParts quorixParts() {
  QuorixParts parts;
  parts.runImageModel = runImageModelJob;
  parts.runStyleModel = runStyleModelJob;
  // One BRISQUE model per engine: loaded by its type-6 init, used by its scores.
  const auto brisque = std::make_shared<MyBrisque>();
  parts.loadBrisque = [brisque](const char* packPath) { return brisque->loadModel(packPath); };
  parts.brisqueScore = [brisque](const char* imagePath, double* score) { return brisque->score(imagePath, score); };
  parts.fullReferenceScore = [](const char* imagePath, const char* refPath, int code, double* score,
                                ImageCache& images, QualityCache& metrics) {
    return computeFullReferenceScore(imagePath, refPath, code, score, images, metrics);
  };
  parts.niqeScore = [](const char* imagePath, double* score) { return computeNiqeScore(imagePath, score); };
  return parts;
}

}  // namespace zenko
