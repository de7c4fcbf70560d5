#include "engine/quality/brisque.h"

#include <libsvm/svm.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/quality/brisque_features.h"
#include "engine/quality/libsvm_model_text.h"
#include "host/platform/memory_file.h"

namespace zenko {
namespace {

// The range each feature is scaled from, in feature order (the model was
// trained on features scaled this way).
constexpr float kFeatureMinimum[kBrisqueFeatures] = {
    0.336999f, 0.019667f, 0.23f,      -0.125959f, 0.000167f, 0.000616f, 0.231f,     -0.125873f, 0.000165f,
    0.0006f,   0.241f,    -0.128814f, 0.000179f,  0.000386f, 0.243f,    -0.13308f,  0.000182f,  0.000421f,
    0.436998f, 0.016929f, 0.247f,     -0.200231f, 0.000104f, 0.000834f, 0.257f,     -0.200017f, 0.000112f,
    0.000876f, 0.257f,    -0.155072f, 0.000112f,  0.000356f, 0.258f,    -0.154374f, 0.000117f,  0.000351f};
constexpr float kFeatureMaximum[kBrisqueFeatures] = {
    9.999411f, 0.807472f, 1.644021f, 0.202917f, 0.712384f, 0.468672f, 1.644021f, 0.169548f, 0.713132f,
    0.467896f, 1.553016f, 0.101368f, 0.687324f, 0.533087f, 1.554016f, 0.101f,    0.689177f, 0.533133f,
    3.639918f, 0.800955f, 1.096995f, 0.175286f, 0.755547f, 0.39927f,  1.095995f, 0.155928f, 0.751488f,
    0.402398f, 1.041992f, 0.093209f, 0.623516f, 0.532925f, 1.042992f, 0.093714f, 0.621958f, 0.534484f};

svm_model* readModel(std::string_view bytes) {
  const std::optional<std::size_t> length = libsvmModelLength(bytes);
  if (!length) return nullptr;
  const std::string_view text = bytes.substr(0, *length);
  if (const std::string fault = libsvmRegressionFault(text, kBrisqueFeatures); !fault.empty()) {
    std::fprintf(stderr, "BRISQUE model refused: %s\n", fault.c_str());
    return nullptr;
  }
  // libsvm reads only from a named file.
  const std::optional<MemoryFile> file = MemoryFile::create(text);
  if (!file) return nullptr;
  return svm_load_model(file->path().c_str());
}

}  // namespace

Brisque::~Brisque() { freeModel(); }

void Brisque::freeModel() {
  if (model_ != nullptr) svm_free_and_destroy_model(&model_);
  model_ = nullptr;
}

bool Brisque::loadModel(std::string_view bytes) {
  freeModel();
  model_ = readModel(bytes);
  if (model_ == nullptr) {
    std::fputs("can't open model file allmodel\n", stderr);
    return false;
  }
  return true;
}

bool Brisque::predict(const cv::Mat& image, double* result) const {
  if (model_ == nullptr || image.cols < 2 || image.rows < 2) return false;
  std::vector<double> features;
  computeBrisqueFeatures(image, features);

  std::vector<svm_node> nodes(kBrisqueFeatures + 1);
  for (int i = 0; i < kBrisqueFeatures; ++i) {
    const float width = kFeatureMaximum[i] - kFeatureMinimum[i];
    nodes[i].index = i + 1;
    nodes[i].value = 2.0 / width * (features[i] - kFeatureMinimum[i]) - 1;
  }
  nodes[kBrisqueFeatures].index = -1;
  std::vector<double> probabilities(static_cast<std::size_t>(svm_get_nr_class(model_)));
  *result = svm_predict_probability(model_, nodes.data(), probabilities.data());
  return true;
}

}  // namespace zenko
