#pragma once
// The engine's BRISQUE score (quality code 16): a model loaded from a model
// pack, then image files scored with it.
#include <memory>

namespace zenko {

class MyBrisque {
 public:
  MyBrisque();
  virtual ~MyBrisque();
  MyBrisque(const MyBrisque&) = delete;
  MyBrisque& operator=(const MyBrisque&) = delete;

  // Loads the libsvm text model of the pack's weights entry 0, which must
  // be stored plain; a later load replaces the model. 0 when loaded, -1
  // otherwise ("can't open model file allmodel" on standard error when the
  // entry holds no model libsvm reads). `packPath` is UTF-8.
  int loadModel(const char* packPath);

  // The score of the image file at `imagePath` (UTF-8), read in colour and
  // shrunk by downscaleLarge. 0 with *result written; -1, *result
  // untouched, without a model, for an image that cannot be read or is
  // smaller than 2 x 2, and for a score without a finite value (a flat
  // image, whose coefficients have no sign).
  int score(const char* imagePath, double* result);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zenko
