#pragma once
// The quality code of a score (one image) or a comparison (with a
// reference image): the "quoalg" of a quality request.
namespace zenko {

enum QualityMetricCode : int {
  kBrisqueScore = 16,
  kNiqeScore = 17,
  kTorchScore = 18,
  kGmsdCompare = 32,
  kSsimCompare = 33,
  kPsnrCompare = 34,
  kTorchCompare = 35,
};

}  // namespace zenko
