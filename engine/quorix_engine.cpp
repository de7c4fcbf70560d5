#include "engine/quorix_engine.h"

namespace zenko {
namespace {

constexpr int kFailed = -1;

// The types whose init loads something: BRISQUE pack, PyTorch bridge,
// configuration archive.
bool initLoads(int type) { return type == 6 || type == 8 || type == 9; }

}  // namespace

bool QuoQuorix::init(int type, const char16_t* modelPath, const char16_t*) {
  modelType_ = type;
  modelPath_ = modelPath != nullptr ? modelPath : u"";
  return !initLoads(type);
}

int QuoQuorix::runImageModel(const char16_t*, const char16_t*) { return kFailed; }

int QuoQuorix::runStyleModel(const char16_t*, int, const char16_t*) { return kFailed; }

int QuoQuorix::runRealCugan(const char16_t*, int, bool, const char16_t*) { return kFailed; }

int QuoQuorix::runRealEsrgan(const char16_t*, int, const char16_t*, const char16_t*) { return kFailed; }

int QuoQuorix::scoreImage(int, const char16_t*, float*) { return kFailed; }

int QuoQuorix::compareImages(int, const char16_t*, const char16_t*, float*) { return kFailed; }

}  // namespace zenko
