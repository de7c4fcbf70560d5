#pragma once
// A page of coloured bars on white that the OCR fixture networks read
// exactly: each bar is one line, read as the key its colour selects.
#include <opencv2/core.hpp>

#include "tools/ocr_fixture_nets.h"

namespace zenko::test {

struct Bar {
  cv::Rect rect;
  int colour;  // index into kOcrFixtureColours
};

// Far enough apart that no grown box reaches another bar.
inline const Bar kBars[] = {
    {{30, 40, 200, 20}, 0},   // red, across the top
    {{30, 130, 270, 20}, 1},  // green, below it
    {{360, 40, 20, 220}, 2},  // blue, upright on the right
};

// The page in the channel order the engine is given.
inline cv::Mat barPage() {
  cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(255));
  for (const Bar& bar : kBars) {
    const unsigned char* p = tools::kOcrFixtureColours[bar.colour].pixel;
    page(bar.rect).setTo(cv::Scalar(p[0], p[1], p[2]));
  }
  return page;
}

}  // namespace zenko::test
