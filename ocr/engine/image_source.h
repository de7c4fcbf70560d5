#pragma once
// Where recognizeSource gets its image: the console front end, which knows
// image files and the clipboard, installs its loader at start-up.
#include <string>

#include <opencv2/core.hpp>

namespace zenko {

// The image of a source text (UTF-8), empty when it cannot be loaded.
using ImageSourceLoader = cv::Mat (*)(const std::string& source);

// Installs the loader (null removes it). Call before any recognition.
void setImageSourceLoader(ImageSourceLoader loader);

// The installed loader's image; empty without a loader.
cv::Mat loadImageFromSource(const std::string& source);

}  // namespace zenko
