#pragma once
// The size of the text detector's input for a page.
#include <cstdint>

namespace zenko {

struct ScaleInfo {
  std::int32_t srcWidth = 0;  // the padded page
  std::int32_t srcHeight = 0;
  std::int32_t dstWidth = 0;  // the detector input: multiples of 32, at least 32
  std::int32_t dstHeight = 0;
  float ratioWidth = 1;  // dstWidth / srcWidth
  float ratioHeight = 1;
};

// Scales a width x height image so that its longer side becomes `target`,
// then floors each side to a multiple of 32 (32 at least).
ScaleInfo computeScale(int width, int height, int target);

// The longest side a page is detected at: maxSideLen when it lies in
// 1 .. the page's longest side, else the longest side itself (no limit).
int targetSide(int width, int height, int maxSideLen);

// The scale of a width x height page once `padding` pixels are added around
// it (a padding below 1 adds none).
ScaleInfo scaleForPage(int width, int height, int padding, int maxSideLen);

}  // namespace zenko
