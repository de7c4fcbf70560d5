#include "engine/bridges/torch/torch_quality_model.h"

#include <torch/script.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host/image/image_file.h"
#include "host/platform/regular_file.h"

namespace zenko {
namespace {

constexpr int kCpuDevice = 0;

// The image at `path` as the models take it: 1x3xHxW, RGB, float in [0, 1].
// None when it cannot be read.
std::optional<torch::Tensor> imageTensor(const char* path) {
  const cv::Mat bgr = readImageFile(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return std::nullopt;
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  cv::Mat pixels;
  rgb.convertTo(pixels, CV_32FC3, 1.0 / 255.0);
  // from_blob only borrows the pixels: the permuted copy owns its own.
  return torch::from_blob(pixels.data, {1, pixels.rows, pixels.cols, 3}, torch::kFloat32)
      .permute({0, 3, 1, 2})
      .contiguous();
}

// The single finite value a model answered, or none.
std::optional<float> singleValue(const c10::IValue& output) {
  if (!output.isTensor()) return std::nullopt;
  const torch::Tensor tensor = output.toTensor();
  if (tensor.numel() != 1) return std::nullopt;
  // item<float>() throws for a value that a float cannot hold.
  const auto value = tensor.item<float>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool deliver(const std::optional<float>& value, float* result) {
  if (!value || result == nullptr) return false;
  *result = *value;
  return true;
}

}  // namespace

TorchQualityModel::TorchQualityModel() = default;

TorchQualityModel::~TorchQualityModel() = default;

bool TorchQualityModel::load(const char16_t* modelPath, int device, const char*, const char*) {
  module_.reset();
  if (modelPath == nullptr || device != kCpuDevice) return false;
  // The file checked is the file loaded: through its open descriptor.
  const UniqueFd file = openRegularFile(std::filesystem::path(std::u16string(modelPath)));
  if (!file) return false;
  try {
    auto module = std::make_unique<torch::jit::Module>(
        torch::jit::load("/proc/self/fd/" + std::to_string(file.get()), torch::kCPU));
    module->eval();
    module_ = std::move(module);
    return true;
  } catch (...) {
    return false;
  }
}

bool TorchQualityModel::score(const char* imagePath, float* result) {
  if (module_ == nullptr || imagePath == nullptr) return false;
  try {
    const std::optional<torch::Tensor> image = imageTensor(imagePath);
    if (!image) return false;
    const c10::InferenceMode inference;
    return deliver(singleValue(module_->forward({*image})), result);
  } catch (...) {
    return false;
  }
}

bool TorchQualityModel::compare(const char* imagePath, const char* refPath, float* result) {
  if (module_ == nullptr || imagePath == nullptr || refPath == nullptr) return false;
  try {
    const auto method = module_->find_method("compare");
    if (!method) return false;
    const std::optional<torch::Tensor> image = imageTensor(imagePath);
    const std::optional<torch::Tensor> reference = imageTensor(refPath);
    if (!image || !reference) return false;
    const c10::InferenceMode inference;
    return deliver(singleValue((*method)({*image, *reference})), result);
  } catch (...) {
    return false;
  }
}

}  // namespace zenko
