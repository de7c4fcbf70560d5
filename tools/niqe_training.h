#pragma once
// Training of the NIQE score's pristine model on the nature photos of
// Debian's mate-backgrounds package, and the generated source that carries
// it into the build (engine/quality/niqe_pristine_model.inc).
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/quality/niqe_features.h"

namespace zenko::tools {

inline const char kNiqePhotoPackage[] = "mate-backgrounds";
inline const char kNiqePhotoFolder[] = "/usr/share/backgrounds/mate/nature";
// A block is kept when its mean local deviation at the first scale is at
// least this share of the photo's sharpest block.
inline constexpr double kNiqeSharpShare = 0.3;
inline const char kNiqeRemakeCommand[] =
    "cmake --build build --target niqe_train && ./build/tools/niqe_train engine/quality/niqe_pristine_model.inc";

struct NiqeTrainingPhotoUse {
  std::string name;
  std::string sha256;
  int blocks = 0;  // complete blocks of the photo
  int kept = 0;    // of them, the sharp ones
};

struct NiqeTraining {
  std::string package;  // package and version the photos came from
  std::vector<NiqeTrainingPhotoUse> photos;
  int blocks = 0;  // kept over all photos
  std::array<double, kNiqeFeatures> mean{};
  std::array<double, kNiqeFeatures * kNiqeFeatures> cov{};
};

// The training photos in the order they are read.
const std::vector<std::string>& niqeTrainingPhotoNames();

// Trains on the photos of `folder`; throws std::runtime_error naming a photo
// that cannot be read.
NiqeTraining trainNiqeModel(const std::filesystem::path& folder);

// The model as C++ source for niqe_pristine_model.inc.
std::string niqeModelSource(const NiqeTraining& training);

// One message for each photo of the built-in model whose file in `folder`
// is missing or differs from the one the model was made from, naming it and
// how to remake the model; empty when all match.
std::vector<std::string> changedNiqePhotos(const std::filesystem::path& folder);

}  // namespace zenko::tools
