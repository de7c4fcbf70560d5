#include "engine/imghash/img_hash.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host/image/image_file.h"
#include "nn/mat.h"

namespace zenko {

ImgHash::ImgHash() : model_(std::make_unique<ImgHashModel>()) {}

ImgHash::~ImgHash() = default;

bool ImgHash::loadModel(const char16_t* packPath) {
  if (packPath == nullptr || !model_->load(std::filesystem::path(std::u16string(packPath)), gpu_)) return false;
  loaded_ = true;
  return true;
}

bool ImgHash::featureOfFile(const char* path, float* out) {
  if (!loaded_) return false;
  cv::Mat image = readImageFile(path, cv::IMREAD_COLOR);
  if (image.empty()) {
    std::fprintf(stderr, "Unable to read image file %s\n", path);
    return false;
  }
  cv::resize(image, image, cv::Size(model_->width, model_->height), 0, 0, cv::INTER_LINEAR);
  return featureOfMat(image, out, true);
}

bool ImgHash::featureOfPixels(const KestrelMat* image, float* out) {
  if (!loaded_ || image == nullptr) return false;
  if (CV_MAT_CN(image->type) != 3) {
    std::fprintf(stderr, "Image must 3 channels \n");
    return false;
  }
  // Anything else would be read past its rows or as the wrong samples.
  if (image->type != CV_8UC3 || image->data == nullptr || image->width <= 0 || image->height <= 0 ||
      image->step / 3 < image->width) {
    return false;
  }
  const cv::Mat pixels(image->height, image->width, CV_8UC3, image->data, static_cast<size_t>(image->step));
  return featureOfMat(pixels, out, false);
}

bool ImgHash::featureOfMat(const cv::Mat& image, float* out, bool swapRB) {
  if (!loaded_) return false;
  if (image.channels() != 3) {
    std::fprintf(stderr, "Image must 3 channels \n");
    return false;
  }
  if (image.depth() != CV_8U || image.empty()) return false;

  const ImgHashModel& model = *model_;
  nn::Mat input =
      nn::Mat::from_pixels_resize(image.data, swapRB ? nn::Mat::PIXEL_BGR2RGB : nn::Mat::PIXEL_RGB, image.cols,
                                  image.rows, static_cast<int>(image.step[0]), model.width, model.height);
  input.substract_mean_normalize(model.mean, model.norm);

  nn::Extractor extractor = model.net.create_extractor();
  extractor.set_num_threads(threads_);
  nn::Mat output;
  if (extractor.input(model.inputName.c_str(), input) != 0 ||
      extractor.extract(model.outputName.c_str(), output, 0) != 0) {
    return false;
  }
  const long long count = static_cast<long long>(output.w) * output.h * output.d * output.c;
  if (output.empty() || count != kFeatureLength) return false;
  const nn::Mat flat = output.reshape(kFeatureLength);
  std::memcpy(out, static_cast<const float*>(flat), sizeof(float) * kFeatureLength);
  return true;
}

float ImgHash::similarity(const float* a, const float* b) { return cosineSimilarity(a, b); }

float cosineSimilarity(const float* a, const float* b) {
  float dot = 0;
  float aa = 0;
  float bb = 0;
  for (int i = 0; i < IQuoImgHash::kFeatureLength; ++i) {
    dot += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return dot / (std::sqrt(bb) * std::sqrt(aa));
}

}  // namespace zenko
