// Blob shapes are bounded and their sizes multiplied without wrapping: no Mat
// takes a shape past the bound, and a network whose layer would compute one
// fails its extraction at that layer instead of reading or writing past a
// buffer (the sanitizer build checks the last part).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "nn/mat.h"
#include "nn/net.h"
#include "tests/nn/wrapping_shapes.h"

namespace {

using zenko::test::Untouchable;

struct Sizes {
  int dims, w, h, d, c;
};

nn::Mat borrowed(const Sizes& s, void* data) {
  switch (s.dims) {
    case 1:
      return nn::Mat(s.w, data);
    case 2:
      return nn::Mat(s.w, s.h, data);
    case 3:
      return nn::Mat(s.w, s.h, s.c, data);
    default:
      return nn::Mat(s.w, s.h, s.d, s.c, data);
  }
}

nn::Mat reshaped(const nn::Mat& m, const Sizes& s) {
  switch (s.dims) {
    case 1:
      return m.reshape(s.w);
    case 2:
      return m.reshape(s.w, s.h);
    case 3:
      return m.reshape(s.w, s.h, s.c);
    default:
      return m.reshape(s.w, s.h, s.d, s.c);
  }
}

TEST(ShapeBoundsTest, NoMatTakesAShapePastTheBound) {
  const Sizes past[] = {
      {4, 34724, 27905, 49477, 384773},   // 2^64 + 4 values: wraps to 4 in size_t
      {4, 1 << 21, 1 << 21, 1 << 22, 1},  // 2^64: wraps to 0
      {2, 65536, 32768, 1, 1},            // 2^31 values: one past the bound
      {3, 1, 1, 1, 1 << 30},              // 2^30 values, each channel padded to 4
      {3, 4, -1, 1, 2},                   // a negative size
  };
  float four[4] = {1.f, 2.f, 3.f, 4.f};
  const nn::Mat small(4, four);
  for (const Sizes& s : past) {
    const std::string name =
        std::to_string(s.w) + " x " + std::to_string(s.h) + " x " + std::to_string(s.d) + " x " + std::to_string(s.c);
    const nn::Mat view = borrowed(s, four);
    EXPECT_TRUE(view.empty()) << name;
    EXPECT_EQ(view.dims, 0) << name;
    EXPECT_EQ(view.total(), 0u) << name;
    EXPECT_TRUE(reshaped(small, s).empty()) << name;
    nn::Mat made;
    if (s.dims == 2) {
      made.create(s.w, s.h);
    } else if (s.dims == 3) {
      made.create(s.w, s.h, s.c);
    } else {
      made.create(s.w, s.h, s.d, s.c);
    }
    EXPECT_EQ(made.data, nullptr) << name;
    EXPECT_EQ(made.dims, 0) << name;
  }
  // The bound itself is a shape (the memory is never touched).
  Untouchable space(size_t(INT_MAX) * sizeof(float));
  ASSERT_NE(space.data(), nullptr);
  const nn::Mat largest(INT_MAX, space.data());
  EXPECT_FALSE(largest.empty());
  EXPECT_EQ(largest.total(), nn::kMaxBlobValues);
}

TEST(ShapeBoundsTest, LayersRefuseShapesThatPassTheBoundOrWrap) {
  for (const zenko::test::WrappingShapeCase& c : zenko::test::wrapping_shape_cases()) {
    nn::Net net;
    zenko::test::expect_refused(c, net);
  }
}

}  // namespace
