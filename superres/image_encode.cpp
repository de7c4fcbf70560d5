/*
 * Wraps caller pixel buffers in OpenCV matrices without copying and passes them to writeImageFile
 * with an explicit format extension. The three writers differ only in the channel counts they
 * accept, the extension they pass and the encoder parameters. A null buffer, a non-positive size,
 * channels outside 1-4 or a cv::Exception all give false.
 */
#include "superres/image_encode.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "host/image/image_file.h"
#include "superres/upscale_paths.h"

namespace zenko {
namespace {

bool encodeToFile(const std::string& path, const std::string& extension, int width, int height, int channels,
                  const unsigned char* pixels, const std::vector<int>& params = {}) {
  if (pixels == nullptr || width <= 0 || height <= 0 || channels < 1 || channels > 4) return false;
  // The default row step is width × channels, so the buffer must hold height gap-free rows of that
  // many bytes.
  const cv::Mat image(height, width, CV_MAKETYPE(CV_8U, channels), const_cast<unsigned char*>(pixels));
  // An empty extension must fail, not fall back to the path's.
  try {
    return !extension.empty() && writeImageFile(path, image, extension, params);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

bool write_image_opencv(const std::string& path, int width, int height, int channels, const unsigned char* pixels) {
  return encodeToFile(path, file_extension_of(path), width, height, channels, pixels);
}

bool write_png_wic(const std::string& path, int width, int height, int channels, const unsigned char* pixels) {
  return (channels == 3 || channels == 4) && encodeToFile(path, "png", width, height, channels, pixels);
}

bool write_jpeg_wic(const std::string& path, int width, int height, int channels, const unsigned char* pixels) {
  // Quality 100 is the JPEG maximum.
  return channels == 3 && encodeToFile(path, "jpg", width, height, channels, pixels, {cv::IMWRITE_JPEG_QUALITY, 100});
}

}  // namespace zenko
