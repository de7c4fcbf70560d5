#pragma once
// The engine's image-model (type 2) and style-model (type 3) jobs after its
// gates: the pack is loaded for this one job and the result written to
// `outPath`. Paths are UTF-8. True when written (and, for a style, usable).
#include <string>

#include <opencv2/core.hpp>

namespace zenko {

bool runImageModelJob(const std::string& packPath, int gpu, int threads, const cv::Mat& image,
                      const std::string& outPath);

// A style's result is written as the network gives it, and deleted again
// when fewer than 1 % of its pixels are edges: such a picture is a failed
// transfer, not an image. Only a file the job made is deleted: a result
// written over an existing file (or through a link) stays, and still fails.
bool runStyleModelJob(const std::string& packPath, int gpu, int threads, const cv::Mat& image, int styleId,
                      const std::string& outPath);

}  // namespace zenko
