#pragma once
// The engine's image files: PNG data whatever the extension, written
// only when asked for and skipped silently when they cannot be.
#include <string>

#include <opencv2/core.hpp>

namespace zenko {

// folder + name + "-result.jpg"
std::string resultImagePath(const std::string& folder, const std::string& name);
// folder + name + "-part-" + index + ".jpg"
std::string partImagePath(const std::string& folder, const std::string& name, std::size_t index);

// Encodes an 8-bit image of 1, 3 or 4 channels as PNG, its stored channel order
// taken as R, G, B (A), and writes it to `path`; false when nothing was
// written.
bool writePngFile(const std::string& path, const cv::Mat& image);

}  // namespace zenko
