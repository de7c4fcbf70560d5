#include "ocr/engine/scale_info.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(ScaleForPage, FollowsTheSideTargetPaddingAndMultiplesOf32) {
  const struct {
    int width, height, padding, maxSideLen;
    int dstWidth, dstHeight;
  } cases[] = {
      {1000, 500, 0, 1024, 992, 480},                                  // no scaling, floored to multiples of 32
      {2000, 1000, 0, 1024, 1024, 512},                                // longest side down to the maximum
      {640, 320, 0, 640, 640, 320},                                    // multiples of 32 stay
      {1920, 1080, 2, 1024, 1024, 576},                                // padded: target 1028 for a 1924 x 1084 page
      {2000, 1000, 0, 0, 1984, 992},                                   // 0: no limit
      {2000, 1000, 0, -5, 1984, 992},                                  // negative: no limit
      {500, 250, 0, 4000, 480, 224},                                   // larger than the page: no limit
      {33, 31, 0, 1024, 32, 32},                                       // 33 and 31 both become 32
      {65, 10, 0, 1024, 64, 32},        {5000, 3, 0, 1024, 1024, 32},  // a side scaled below one pixel still gets 32
      {100, 50, -3, 1024, 96, 32},                                     // negative padding adds nothing
  };
  for (const auto& c : cases) {
    const ScaleInfo s = scaleForPage(c.width, c.height, c.padding, c.maxSideLen);
    const int border = c.padding > 0 ? c.padding : 0;
    EXPECT_EQ(s.srcWidth, c.width + 2 * border);
    EXPECT_EQ(s.srcHeight, c.height + 2 * border);
    EXPECT_EQ(s.dstWidth, c.dstWidth) << c.width << "x" << c.height << " max " << c.maxSideLen;
    EXPECT_EQ(s.dstHeight, c.dstHeight) << c.width << "x" << c.height << " max " << c.maxSideLen;
    EXPECT_FLOAT_EQ(s.ratioWidth, static_cast<float>(s.dstWidth) / static_cast<float>(s.srcWidth));
    EXPECT_FLOAT_EQ(s.ratioHeight, static_cast<float>(s.dstHeight) / static_cast<float>(s.srcHeight));
  }
}

}  // namespace
}  // namespace zenko
