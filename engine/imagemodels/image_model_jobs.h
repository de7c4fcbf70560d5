#pragma once
// The engine's image-model (type 2) and style-model (type 3) jobs after its
// gates: the pack is loaded for this one job and the result written to
// `outPath`. 100 when written (and, for a style, usable), else -1.
#include <opencv2/core.hpp>

namespace zenko {

int runImageModelJob(const char16_t* packPath, int gpu, int threads, const cv::Mat& image, const char16_t* outPath);

// A style's result is written as the network gives it, and deleted again
// when fewer than 1 % of its pixels are edges: such a picture is a failed
// transfer, not an image. Only a file the job made is deleted: a result
// written over an existing file (or through a link) stays, and still fails.
int runStyleModelJob(const char16_t* packPath, int gpu, int threads, const cv::Mat& image, int styleId,
                     const char16_t* outPath);

}  // namespace zenko
