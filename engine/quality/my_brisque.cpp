#include "engine/quality/my_brisque.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "engine/quality/brisque.h"
#include "engine/quality/downscale_large.h"
#include "host/image/image_file.h"
#include "modelpack/model_pack_reader.h"

namespace zenko {

struct MyBrisque::Private {
  ModelPackReader reader;
  Brisque brisque;
  bool loaded = false;
};

MyBrisque::MyBrisque() : d_(std::make_unique<Private>()) {}

MyBrisque::~MyBrisque() = default;

int MyBrisque::loadModel(const char* packPath) {
  if (!d_->reader.open(packPath)) return -1;
  const std::shared_ptr<QuorixModelData> entry = d_->reader.openEntry(kWeightsEntry, 0);
  if (!entry) return -1;
  // Only a plain entry holds the model's text in the pack; a scrambled one
  // gives libsvm nothing it can read.
  const std::optional<std::string> bytes = entry->inMemory() ? std::nullopt : entry->bytes();
  d_->loaded = d_->brisque.loadModel(bytes.value_or(std::string()));
  return d_->loaded ? 0 : -1;
}

int MyBrisque::score(const char* imagePath, double* result) {
  if (!d_->loaded) return -1;
  cv::Mat image = readImageFile(imagePath, cv::IMREAD_COLOR);
  if (image.empty()) return -1;
  downscaleLarge(image);
  double value = 0;
  if (!d_->brisque.predict(image, &value) || !std::isfinite(value)) return -1;
  *result = value;
  return 0;
}

}  // namespace zenko
