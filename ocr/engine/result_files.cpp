#include "ocr/engine/result_files.h"

#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace zenko {

std::string resultImagePath(const std::string& folder, const std::string& name) {
  return folder + name + "-result.jpg";
}

std::string partImagePath(const std::string& folder, const std::string& name, std::size_t index) {
  return folder + name + "-part-" + std::to_string(index) + ".jpg";
}

bool writePngFile(const std::string& path, const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U || image.channels() == 2 || image.channels() > 4) return false;
  // The encoder reads B, G, R (A); swapping first keeps the stored order as R, G, B (A).
  // (Into a new image: the caller's is not to change.)
  cv::Mat ordered;
  if (image.channels() == 1) ordered = image;
  if (image.channels() == 3) cv::cvtColor(image, ordered, cv::COLOR_RGB2BGR);
  if (image.channels() == 4) cv::cvtColor(image, ordered, cv::COLOR_RGBA2BGRA);
  std::vector<unsigned char> png;
  if (!cv::imencode(".png", ordered, png)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace zenko
