#pragma once
// The entry points of the module that carries OpenCV's image file codecs
// (libzenko_cvcodecs.so); opencv_codecs.h is their caller.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zenko::cvcodecs {

inline constexpr const char* kModuleFile = "libzenko_cvcodecs.so";

struct ModuleCalls {
  cv::Mat (*imread)(const std::string& path, int flags);
  cv::Mat (*imdecode)(const cv::_InputArray& bytes, int flags);
  void (*imdecodeInto)(const cv::_InputArray& bytes, int flags, cv::Mat* image);
  bool (*imwrite)(const std::string& path, const cv::_InputArray& image, const std::vector<int>& params);
  bool (*imencode)(const std::string& extension, const cv::_InputArray& image, std::vector<unsigned char>& bytes,
                   const std::vector<int>& params);
};

// The module's one export.
inline constexpr const char* kModuleSymbol = "zenko_cvcodecs_calls";

}  // namespace zenko::cvcodecs
