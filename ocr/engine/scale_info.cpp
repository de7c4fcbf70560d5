#include "ocr/engine/scale_info.h"

#include <algorithm>

namespace zenko {
namespace {

int toMultipleOf32(int side) {
  if (side > 0 && side % 32 == 0) return side;
  return std::max(side / 32 * 32, 32);
}

}  // namespace

ScaleInfo computeScale(int width, int height, int target) {
  const float ratio = static_cast<float>(target) / static_cast<float>(std::max(width, height));
  ScaleInfo scale;
  scale.srcWidth = width;
  scale.srcHeight = height;
  scale.dstWidth = toMultipleOf32(static_cast<int>(static_cast<float>(width) * ratio));
  scale.dstHeight = toMultipleOf32(static_cast<int>(static_cast<float>(height) * ratio));
  scale.ratioWidth = static_cast<float>(scale.dstWidth) / static_cast<float>(width);
  scale.ratioHeight = static_cast<float>(scale.dstHeight) / static_cast<float>(height);
  return scale;
}

int targetSide(int width, int height, int maxSideLen) {
  const int longest = std::max(width, height);
  return maxSideLen >= 1 && maxSideLen <= longest ? maxSideLen : longest;
}

ScaleInfo scaleForPage(int width, int height, int padding, int maxSideLen) {
  const int border = std::max(padding, 0);
  return computeScale(width + 2 * border, height + 2 * border, targetSide(width, height, maxSideLen) + 2 * border);
}

}  // namespace zenko
