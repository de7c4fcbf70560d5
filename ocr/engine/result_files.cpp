#include "ocr/engine/result_files.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <utility>

namespace zenko {

std::string resultImagePath(const std::string& folder, const std::string& name) {
  return folder + name + "-result.jpg";
}

std::string partImagePath(const std::string& folder, const std::string& name, std::size_t index) {
  return folder + name + "-part-" + std::to_string(index) + ".jpg";
}

bool writePngFile(const std::string& path, const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U || image.channels() == 2 || image.channels() > 4) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  // The encoder takes the stored channel order as R, G, B (A).
  bool written = true;
  const auto toFile = [](void* context, void* data, int size) {
    auto* target = static_cast<std::pair<std::FILE*, bool*>*>(context);
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), target->first) != static_cast<std::size_t>(size))
      *target->second = false;
  };
  std::pair<std::FILE*, bool*> target{file, &written};
  const bool encoded = stbi_write_png_to_func(toFile, &target, image.cols, image.rows, image.channels(), image.data,
                                              static_cast<int>(image.step)) != 0;
  return std::fclose(file) == 0 && encoded && written;
}

}  // namespace zenko
