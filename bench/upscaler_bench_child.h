#pragma once
// What every child process of the upscaler benchmark shares: the networks
// by name, the input a network sees, and the timed runs with the line of
// figures the parent reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/upscaler_architectures.h"

namespace zenko::bench {

inline constexpr const char* kFiguresTag = "figures:";

// The benchmark's networks by name ("cugan", "rrdb", "compact"); false for
// another name.
inline bool networkNamed(const std::string& name, UpscalerNet& net) {
  if (name == "cugan")
    net = cuganUnet2x();
  else if (name == "rrdb")
    net = rrdbNet4x();
  else if (name == "compact")
    net = compactNet4x();
  else
    return false;
  return true;
}

// What the runners hand the network for a BGR image that fits one tile:
// planes R, G, B in 0..1, mirrored P pixels beyond every side (the sides are
// even, so Real-CUGAN's alignment adds nothing), as a 1 x 3 x S x S blob.
inline cv::Mat paddedInput(const cv::Mat& bgr, int prepadding) {
  cv::Mat padded, rgb;
  cv::copyMakeBorder(bgr, padded, prepadding, prepadding, prepadding, prepadding, cv::BORDER_REFLECT_101);
  padded.convertTo(rgb, CV_32F, 1.0 / 255);
  const int side[] = {1, 3, rgb.rows, rgb.cols};
  cv::Mat blob(4, side, CV_32F);
  for (int y = 0; y < rgb.rows; ++y)
    for (int x = 0; x < rgb.cols; ++x)
      for (int q = 0; q < 3; ++q)
        blob.ptr<float>(0, q)[static_cast<size_t>(y) * rgb.cols + x] = rgb.at<cv::Vec3f>(y, x)[2 - q];
  return blob;
}

// The figures line: a value, then this process's peak memory in MB (its
// own: the peak the kernel reports for a child started by a large parent
// begins at the parent's size).
inline void printFigures(double value) {
  double peak_kb = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %lf kB", &peak_kb) == 1) break;
    std::fclose(status);
  }
  std::printf("%s %.6f %.1f\n", kFiguresTag, value, peak_kb / 1024);
}

// One warm-up run, then `runs` timed ones (at least one); prints the figures
// line with the median seconds. Each run returns false when it failed.
template <typename Run>
int timedRuns(int runs, Run run) {
  if (runs < 1 || !run()) return 1;
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return 1;
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  printFigures(seconds[seconds.size() / 2]);
  return 0;
}

}  // namespace zenko::bench
