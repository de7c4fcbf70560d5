/*
 * Checks nn::Mat layout and ownership. Each channel is padded so it starts on a 16-byte boundary.
 * Plain copies share reference-counted data, while clones are deep copies. Mats built on caller
 * memory have no refcount. Reshape copies across the channel padding. Large freed blocks are
 * reused inside a BlockReuseScope. The float16 conversion round-trips values and rounds the ones
 * it cannot hold.
 */
#include "nn/mat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MatTest, ChannelsStartOnSixteenByteBoundaries) {
  nn::Mat m(3, 3, 5);  // 9 floats per plane -> padded to 12
  EXPECT_EQ(m.dims, 3);
  // 9 floats are 36 bytes; rounding each plane up to a 16-byte multiple gives 48 bytes, which is
  // 12 floats. total() counts the padding too: 12 x 5 = 60.
  EXPECT_EQ(m.cstep, 12u);
  EXPECT_EQ(m.total(), 60u);
  for (int q = 0; q < m.c; q++) EXPECT_EQ(reinterpret_cast<uintptr_t>(m.channel(q).data) % 16, 0u);
  nn::Mat two(3, 3);  // 2-D Mats are dense
  EXPECT_EQ(two.cstep, 9u);
}

TEST(MatTest, CopiesShareDataAndCloneDoesNot) {
  nn::Mat a(4, 2, 2);
  a.fill(1.f);
  {
    nn::Mat b = a;
    EXPECT_EQ(b.data, a.data);
    // Copying raises the shared atomic count to 2. It falls back to 1 once b and c leave the inner
    // scope.
    EXPECT_EQ(a.refcount->load(), 2);
    nn::Mat c = a.clone();
    EXPECT_NE(c.data, a.data);
    c[0] = 5.f;
    EXPECT_EQ(a[0], 1.f);
  }
  EXPECT_EQ(a.refcount->load(), 1);
}

TEST(MatTest, BorrowedDataIsNeverFreedAndHasNoRefcount) {
  float buf[6] = {1, 2, 3, 4, 5, 6};
  {
    nn::Mat m(3, 2, buf);
    // A Mat over caller memory has no counter. Its copies just alias buf, and destroying them
    // leaves buf intact.
    EXPECT_EQ(m.refcount, nullptr);
    // Row 1 of a 3-wide view starts at buf[3], so element 2 is buf[5], which is 6.
    EXPECT_EQ(m.row(1)[2], 6.f);
    nn::Mat copy = m;
    EXPECT_EQ(copy.data, buf);
  }
  EXPECT_EQ(buf[5], 6.f);
}

TEST(MatTest, PixelMatWithElementPackKeepsShape) {
  unsigned char px[2 * 3 * 3] = {};
  nn::Mat m(3, 2, px, 3u, 3);
  EXPECT_EQ(m.elemsize, 3u);
  EXPECT_EQ(m.elempack, 3);
  EXPECT_EQ(m.cstep, 6u);
}

TEST(MatTest, ReshapeSkipsChannelPadding) {
  nn::Mat m(3, 1, 2);  // cstep 4
  for (int q = 0; q < 2; q++)
    for (int i = 0; i < 3; i++) m.channel(q)[i] = static_cast<float>(q * 3 + i);
  // Channel 0 holds 0,1,2, and channel 1 starts after the padding at cstep 4 with 3,4,5. The flat
  // result must be 0..5 with no gap.
  nn::Mat flat = m.reshape(6);
  ASSERT_EQ(flat.dims, 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(flat[i], static_cast<float>(i));
  nn::Mat back = flat.reshape(2, 1, 3);  // 2 per channel -> cstep 4 again
  ASSERT_EQ(back.c, 3);
  EXPECT_EQ(back.channel(2)[1], 5.f);
  // Seven values cannot come from the six m holds, so reshape returns an empty Mat.
  EXPECT_TRUE(m.reshape(7).empty());
}

TEST(MatTest, LargeBlocksAreReusedAfterReleaseWithinARun) {
  const nn::BlockReuseScope run;
  void* first;
  {
    nn::Mat big(512, 512, 4);  // 4 MB
    first = big.data;
    big.fill(2.f);
  }
  nn::Mat again(512, 512, 4);
  // Inside the scope the released 4 MB block is kept and handed to the next request of the same
  // size.
  EXPECT_EQ(again.data, first);
  again.fill(1.f);
  EXPECT_EQ(again.channel(2)[512 * 512 - 1], 1.f);
  EXPECT_EQ(again.refcount->load(), 1);
  nn::Mat other(512, 512, 4);  // the kept block is taken: a new one
  EXPECT_NE(other.data, again.data);
}

TEST(MatTest, Float16ConversionRoundTripsAndRounds) {
  struct Case {
    float in, out;
  } cases[] = {{0.f, 0.f},           {1.f, 1.f},         {-2.5f, -2.5f}, {65504.f, 65504.f}, {1e-7f, 1.1920929e-07f},
               {0.1f, 0.099975586f}, {70000.f, INFINITY}};
  // 1e-7 is below half's normal range and lands on the subnormal 2^-23. 0.1 rounds to the nearest
  // 11-bit significand. 70000 is above the largest half value, 65504, and becomes infinity.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(nn::float16_to_float32(nn::float32_to_float16(c.in)), c.out) << c.in;
  EXPECT_TRUE(std::isnan(nn::float16_to_float32(nn::float32_to_float16(NAN))));
}

}  // namespace
