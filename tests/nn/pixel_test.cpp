/*
 * Checks conversions between interleaved 8-bit pixels and planar float Mats. Cases cover channel
 * reordering, row strides and regions, and rounding and saturation on the way back. Resizing, mean
 * and normalization, borders and element packing are covered too. pixel_at gathers one pixel
 * across all channels so each case compares a short vector.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nn/mat.h"
#include "nn/option.h"

namespace {

std::vector<float> pixel_at(const nn::Mat& m, int x, int y) {
  std::vector<float> v;
  for (int q = 0; q < m.c; q++) v.push_back(m.channel(q).row(y)[x]);
  return v;
}

TEST(PixelTest, FromPixelsConvertsChannelOrders) {
  const unsigned char bgr[] = {10, 20, 30, 40, 50, 60};  // two pixels
  const unsigned char bgra[] = {10, 20, 30, 99, 40, 50, 60, 77};
  struct Case {
    const unsigned char* px;
    int type;
    std::vector<float> first;
  } cases[] = {
      {bgr, nn::Mat::PIXEL_BGR, {10, 20, 30}},
      {bgr, nn::Mat::PIXEL_BGR2RGB, {30, 20, 10}},
      {bgr, nn::Mat::PIXEL_BGR2RGBA, {30, 20, 10, 255}},
      {bgr, nn::Mat::PIXEL_BGR2GRAY, {static_cast<float>((30 * 77 + 20 * 150 + 10 * 29 + 128) >> 8)}},
      {bgra, nn::Mat::PIXEL_BGRA2RGBA, {30, 20, 10, 99}},
      {bgra, nn::Mat::PIXEL_BGRA2BGR, {10, 20, 30}},
      {bgr, nn::Mat::PIXEL_GRAY2RGB, {10, 10, 10}},
  };
  for (const auto& c : cases) {
    // Gray input has one byte per pixel, so the six bgr bytes are read as a 6-pixel row. The gray
    // weights are 77, 150 and 29 with rounding: (2310 + 3000 + 290 + 128) >> 8 = 22.
    nn::Mat m = nn::Mat::from_pixels(c.px, c.type, c.type == nn::Mat::PIXEL_GRAY2RGB ? 6 : 2, 1);
    ASSERT_FALSE(m.empty()) << c.type;
    EXPECT_EQ(pixel_at(m, 0, 0), c.first) << c.type;
  }
}

TEST(PixelTest, StrideSkipsRowPadding) {
  // 2x2 RGB image with rows of 8 bytes (2 bytes of padding).
  const unsigned char px[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  // With stride 8, row 1 starts at byte 8, so pixel (1,1) is bytes 11..13: 10, 11, 12.
  nn::Mat m = nn::Mat::from_pixels(px, nn::Mat::PIXEL_RGB, 2, 2, 8);
  EXPECT_EQ(pixel_at(m, 1, 1), (std::vector<float>{10, 11, 12}));
  std::vector<unsigned char> out(16, 0xAA);
  m.to_pixels(out.data(), nn::Mat::PIXEL_RGB2BGR, 8);
  // RGB2BGR writes pixel (0,1) reversed from byte 8 on: 9, 8, 7. The 0xAA fill shows which bytes
  // were written.
  EXPECT_EQ(out[8], 9);
  EXPECT_EQ(out[10], 7);
  EXPECT_EQ(out[6], 0xAA);  // padding untouched
  // This region picks out pixel (1,1). The next region does not fit in the 2x2 image and gives an
  // empty Mat.
  nn::Mat roi = nn::Mat::from_pixels_roi(px, nn::Mat::PIXEL_RGB, 2, 2, 8, 1, 1, 1, 1);
  EXPECT_EQ(pixel_at(roi, 0, 0), (std::vector<float>{10, 11, 12}));
  EXPECT_TRUE(nn::Mat::from_pixels_roi(px, nn::Mat::PIXEL_RGB, 2, 2, 8, 1, 1, 2, 1).empty());
}

TEST(PixelTest, ToPixelsRoundsAndSaturates) {
  nn::Mat m(3, 1, 1);
  m[0] = -4.f, m[1] = 127.5f, m[2] = 300.f;
  unsigned char out[3];
  m.to_pixels(out, nn::Mat::PIXEL_GRAY);
  EXPECT_EQ(out[0], 0);
  // 127.5 rounds to 128, -4 saturates to 0 and 300 saturates to 255.
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[2], 255);
}

TEST(PixelTest, ResizeKeepsFlatColourAndAveragesHalving) {
  std::vector<unsigned char> flat(8 * 6 * 3, 77);
  // Resizing a uniform 8x6 image with stride 24 down to 5x3 must keep every value at 77, whatever
  // the interpolation weights.
  nn::Mat m = nn::Mat::from_pixels_resize(flat.data(), nn::Mat::PIXEL_BGR2RGB, 8, 6, 24, 5, 3);
  ASSERT_EQ(m.w, 5);
  ASSERT_EQ(m.h, 3);
  for (int q = 0; q < 3; q++)
    for (int i = 0; i < 15; i++) EXPECT_EQ(m.channel(q)[i], 77.f);
  // Halving a 2-column stripe pattern averages neighbours exactly.
  const unsigned char stripes[] = {0, 100, 0, 100, 0, 100, 0, 100};
  // 4x2 down to 2x1: each output averages one 0 and one 100 to 50.
  nn::Mat half = nn::Mat::from_pixels_resize(stripes, nn::Mat::PIXEL_GRAY, 4, 2, 2, 1);
  EXPECT_EQ(half[0], 50.f);
  EXPECT_EQ(half[1], 50.f);
}

TEST(PixelTest, SubstractMeanNormalizePerChannel) {
  const unsigned char px[] = {10, 20, 30};
  nn::Mat m = nn::Mat::from_pixels(px, nn::Mat::PIXEL_RGB, 1, 1);
  const float mean[] = {1, 2, 3}, norm[] = {0.5f, 2.f, -1.f};
  // Each channel becomes (v - mean) * norm: (10-1)*0.5 = 4.5, (20-2)*2 = 36 and (30-3)*-1 = -27.
  // With a null mean it only scales, giving 2.25, 72 and 27.
  m.substract_mean_normalize(mean, norm);
  EXPECT_EQ(pixel_at(m, 0, 0), (std::vector<float>{4.5f, 36.f, -27.f}));
  m.substract_mean_normalize(nullptr, norm);
  EXPECT_EQ(pixel_at(m, 0, 0), (std::vector<float>{2.25f, 72.f, 27.f}));
}

TEST(PixelTest, CopyMakeBorderModes) {
  nn::Mat m(3, 2, 1);
  for (int i = 0; i < 6; i++) m[i] = static_cast<float>(i + 1);
  struct Case {
    int type;
    std::vector<float> row;
  } cases[] = {{nn::BORDER_CONSTANT, {9, 9, 1, 2, 3, 9}},
               {nn::BORDER_REPLICATE, {1, 1, 1, 2, 3, 3}},
               {nn::BORDER_REFLECT, {3, 2, 1, 2, 3, 2}}};
  for (const auto& c : cases) {
    nn::Mat out;
    // Top 1, bottom 1, left 2 and right 1 turn the 3x2 Mat into 6x4, and row 1 of the result is
    // source row 0. CONSTANT fills with 9, REPLICATE repeats the edge value, and REFLECT mirrors
    // without repeating the edge.
    nn::copy_make_border(m, out, 1, 1, 2, 1, c.type, 9.f);
    ASSERT_EQ(out.w, 6);
    ASSERT_EQ(out.h, 4);
    std::vector<float> mid(out.row(1), out.row(1) + 6);
    EXPECT_EQ(mid, c.row) << c.type;
    nn::Mat back;
    // Cutting the same margins must recover the original first row 1, 2, 3.
    nn::copy_cut_border(out, back, 1, 1, 2, 1);
    EXPECT_EQ(std::vector<float>(back.row(0), back.row(0) + 3), (std::vector<float>{1, 2, 3}));
  }
}

TEST(PixelTest, ConvertPackingRoundTrip) {
  nn::Mat m(2, 2, 8);
  for (int q = 0; q < 8; q++)
    for (int i = 0; i < 4; i++) m.channel(q)[i] = static_cast<float>(q * 10 + i);
  nn::Mat packed, unpacked;
  nn::Option opt;
  // Packing 8 channels by 4 gives 2 channels whose elements interleave 4 source channels, so float
  // 1 is channel 1's element 0, which is 10.
  nn::convert_packing(m, packed, 4, opt);
  ASSERT_EQ(packed.c, 2);
  EXPECT_EQ(packed.elempack, 4);
  EXPECT_EQ(static_cast<float*>(packed.data)[1], 10.f);  // element 0 of channel 1
  nn::convert_packing(packed, unpacked, 1, opt);
  for (int q = 0; q < 8; q++)
    for (int i = 0; i < 4; i++) EXPECT_EQ(unpacked.channel(q)[i], m.channel(q)[i]);
}

}  // namespace
