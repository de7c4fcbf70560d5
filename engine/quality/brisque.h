#pragma once
// BRISQUE, the blind/referenceless image spatial quality evaluator: the 36
// features of brisque_features.h, scaled by a fixed range table and fed to
// a libsvm regression model whose prediction is the score.
#include <string_view>

#include <opencv2/core/mat.hpp>

struct svm_model;

namespace zenko {

class Brisque {
 public:
  Brisque() = default;
  virtual ~Brisque();
  Brisque(const Brisque&) = delete;
  Brisque& operator=(const Brisque&) = delete;

  // Reads a libsvm text model from the start of `bytes` (see
  // libsvm_model_text.h), replacing the model held. Only a regression over
  // the 36 features reaches libsvm: any other text is refused with its
  // reason ("BRISQUE model refused: ...") on standard error. False, with
  // "can't open model file allmodel" on standard error, when no model results.
  bool loadModel(std::string_view bytes);

  // The prediction for an 8-bit BGR image; false without a model or for an
  // image narrower or lower than 2 pixels, whose half scale is empty.
  bool predict(const cv::Mat& image, double* result) const;

 private:
  void freeModel();

  svm_model* model_ = nullptr;
};

}  // namespace zenko
