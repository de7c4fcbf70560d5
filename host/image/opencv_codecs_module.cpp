// libzenko_cvcodecs.so: OpenCV's image file codecs behind one table.
#include <opencv2/imgcodecs.hpp>

#include "host/image/opencv_codecs_module.h"

namespace {

cv::Mat read(const std::string& path, int flags) { return cv::imread(path, flags); }
cv::Mat decode(const cv::_InputArray& bytes, int flags) { return cv::imdecode(bytes, flags); }
void decodeInto(const cv::_InputArray& bytes, int flags, cv::Mat* image) { cv::imdecode(bytes, flags, image); }
bool write(const std::string& path, const cv::_InputArray& image, const std::vector<int>& params) {
  return cv::imwrite(path, image, params);
}
bool encode(const std::string& extension, const cv::_InputArray& image, std::vector<unsigned char>& bytes,
            const std::vector<int>& params) {
  return cv::imencode(extension, image, bytes, params);
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const zenko::cvcodecs::ModuleCalls zenko_cvcodecs_calls = {read, decode, decodeInto, write, encode};
