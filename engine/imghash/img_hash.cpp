#include "engine/imghash/img_hash.h"

namespace zenko {

bool ImgHash::loadModel(const char16_t*) { return false; }

bool ImgHash::featureOfFile(const char*, float*) { return false; }

bool ImgHash::featureOfPixels(const KestrelMat*, float*) { return false; }

float ImgHash::similarity(const float*, const float*) { return -1.0f; }

}  // namespace zenko
