// Pooling, Interp, PixelShuffle, Padding, Crop, Concat/Slice, Permute, Reshape
// family and Softmax against plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"
#include "tests/support/float_tolerance.h"

namespace {

using zenko::test::floatSumError;
using zenko::test::kFloatRounding;
using zenko::test::max_diff;
using zenko::test::random_mat;

// One pooling configuration on a 7-wide, 6-high input, with the output size it must give; going by
// how the reference builds want, type 0 takes the maximum and type 1 the average.
struct PoolCase {
  int type, k, stride, pad, pad_mode, include_pad, outw, outh;
};

TEST(SpatialLayersTest, PoolingWindowsAndPadModes) {
  std::mt19937 rng(10);
  nn::Mat in = random_mat(rng, 7, 6, 2);
  // Third case, height: (6 + 2 - 3) / 2 = 2.5 rounds up to 2 windows more, so 4 rows. Pad modes 2
  // and 3 keep ceil(size / stride): with stride 1 that is 7 x 6, with stride 2 it is 4 x 3.
  const PoolCase cases[] = {
      {0, 2, 2, 0, 0, 0, 4, 3},  // full padding rounds up: ceil((7-2)/2)+1
      {0, 2, 2, 0, 1, 0, 3, 3},  // valid rounds down
      {1, 3, 2, 1, 0, 0, 4, 4}, {1, 3, 2, 1, 0, 1, 4, 4}, {0, 3, 1, 0, 2, 0, 7, 6}, {1, 3, 2, 0, 3, 0, 4, 3},
  };
  for (const auto& c : cases) {
    nn::ParamDict pd;
    pd.set(0, c.type), pd.set(1, c.k), pd.set(2, c.stride), pd.set(3, c.pad), pd.set(5, c.pad_mode),
        pd.set(6, c.include_pad);
    nn::Mat out = zenko::test::run_layer1("Pooling", pd, {}, in);
    ASSERT_EQ(out.w, c.outw) << c.type << "/" << c.pad_mode;
    ASSERT_EQ(out.h, c.outh);
    int pl = c.pad, pt = c.pad;
    if (c.pad_mode >= 2) {
      // Total padding that lets ceil(size / stride) windows fit. For k 3, stride 2: width 3 + 3 *
      // 2 - 7 = 2 and height 3 + 2 * 2 - 6 = 1. Mode 2 puts the smaller half first (pt 0) and mode
      // 3 the larger half (pt 1).
      int wpad = c.k + (7 - 1) / c.stride * c.stride - 7, hpad = c.k + (6 - 1) / c.stride * c.stride - 6;
      pl = c.pad_mode == 2 ? wpad / 2 : wpad - wpad / 2;
      pt = c.pad_mode == 2 ? hpad / 2 : hpad - hpad / 2;
    }
    for (int q = 0; q < 2; q++)
      for (int oy = 0; oy < c.outh; oy++)
        for (int ox = 0; ox < c.outw; ox++) {
          float m = -FLT_MAX, s = 0.f;
          int n = 0, padded = 0;
          for (int ky = 0; ky < c.k; ky++)
            for (int kx = 0; kx < c.k; kx++) {
              int y = oy * c.stride - pt + ky, x = ox * c.stride - pl + kx;
              // padded counts the taps inside the input grown by c.pad on every side, and it is
              // the divisor when include_pad is set. Taps beyond that margin, which the rounded-up
              // output size can reach, never count. In modes 2 and 3 c.pad is 0, so padded counts
              // only real pixels.
              if (y >= -c.pad && y < 6 + c.pad && x >= -c.pad && x < 7 + c.pad) padded++;
              // Taps off the input add nothing to the maximum or the sum.
              if (y < 0 || y >= 6 || x < 0 || x >= 7) continue;
              m = std::max(m, in.channel(q).row(y)[x]), s += in.channel(q).row(y)[x], n++;
            }
          // At corner (0, 0) of the third case, the window spans rows and columns -1..1: 4 real
          // taps and 9 padded ones, so the sum is divided by 4 or by 9.
          float want = c.type == 0 ? m : s / (c.include_pad ? padded : n);
          // Up to 9 values within [-1, 1], summed in float on both sides.
          EXPECT_NEAR(out.channel(q).row(oy)[ox], want, 2 * floatSumError(9, 9))
              << c.type << "/" << c.pad_mode << " at " << ox << "," << oy;
        }
  }
  // Global average: each channel collapses to one value in a 1-D result, here over all 42 = 7 x 6
  // pixels.
  nn::ParamDict global;
  global.set(0, 1), global.set(4, 1);
  nn::Mat g = zenko::test::run_layer1("Pooling", global, {}, in);
  ASSERT_EQ(g.dims, 1);
  float s = 0;
  for (int i = 0; i < 42; i++) s += in.channel(1)[i];
  // The division by 42 scales the sum's rounding bound by the same factor.
  EXPECT_NEAR(g[1], s / 42, 2 * floatSumError(42, 42) / 42);
  nn::ParamDict adaptive;
  // These settings give a 1-wide, 2-high max output, as the asserts check; the first output covers
  // rows 0..2, which are the 21 values read below.
  adaptive.set(0, 0), adaptive.set(7, 1), adaptive.set(8, 1), adaptive.set(18, 2);
  nn::Mat a = zenko::test::run_layer1("Pooling", adaptive, {}, in);
  ASSERT_EQ(a.w, 1);
  ASSERT_EQ(a.h, 2);
  EXPECT_EQ(a.channel(0)[0], *std::max_element(in.channel(0).row(0), in.channel(0).row(0) + 21));
}

// Coordinates are clamped at 0 below and at the last row or column above. There the weight of the
// missing neighbour is forced to 0, so fx 4.3 on a width of 5 reads column 4 alone.
float bilinear_ref(const nn::Mat& m, float fx, float fy) {
  fx = std::max(fx, 0.f), fy = std::max(fy, 0.f);
  int x0 = std::min(static_cast<int>(fx), m.w - 1), y0 = std::min(static_cast<int>(fy), m.h - 1);
  int x1 = std::min(x0 + 1, m.w - 1), y1 = std::min(y0 + 1, m.h - 1);
  float ax = fx - x0, ay = fy - y0;
  if (x0 == m.w - 1) ax = 0;
  if (y0 == m.h - 1) ay = 0;
  return (m.row(y0)[x0] * (1 - ax) + m.row(y0)[x1] * ax) * (1 - ay) +
         (m.row(y1)[x0] * (1 - ax) + m.row(y1)[x1] * ax) * ay;
}

TEST(SpatialLayersTest, InterpModes) {
  std::mt19937 rng(11);
  nn::Mat in = random_mat(rng, 5, 4, 2);
  // Nearest, scale 2: every pixel becomes a 2x2 block.
  nn::ParamDict nearest;
  // Nearest mode with scale 2 both ways: 5 x 4 becomes 10 x 8.
  nearest.set(0, 1), nearest.set(1, 2.f), nearest.set(2, 2.f);
  nn::Mat up = zenko::test::run_layer1("Interp", nearest, {}, in);
  ASSERT_EQ(up.w, 10);
  ASSERT_EQ(up.h, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(up.channel(1).row(y)[x], in.channel(1).row(y / 2)[x / 2]);
  // Bilinear to a fixed size, both corner conventions.
  for (int align : {0, 1}) {
    nn::ParamDict bl;
    // Going by the asserts, setting 3 gives the height (7) and setting 4 the width (9).
    bl.set(0, 2), bl.set(3, 7), bl.set(4, 9), bl.set(6, align);
    nn::Mat out = zenko::test::run_layer1("Interp", bl, {}, in);
    ASSERT_EQ(out.w, 9);
    ASSERT_EQ(out.h, 7);
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 9; x++) {
        // Aligned corners map end to end: x * (5 - 1) / (9 - 1). Otherwise pixel centres are used:
        // x 0 maps to 0.5 * 5 / 9 - 0.5 = -0.22, which bilinear_ref clamps to 0.
        float fx = align ? x * 4.f / 8 : (x + 0.5f) * 5 / 9 - 0.5f,
              fy = align ? y * 3.f / 6 : (y + 0.5f) * 4 / 7 - 0.5f;
        // The sample positions (below 5) may round differently here and in
        // the library, a few ulps, which moves each weight as much against
        // neighbours that differ by up to 2; the blend rounds a few times more.
        EXPECT_NEAR(out.channel(0).row(y)[x], bilinear_ref(in.channel(0), fx, fy),
                    2 * 2 * 4 * kFloatRounding * 5 + 8 * kFloatRounding)
            << align;
      }
  }
  // Bicubic keeps flat areas flat and matches the A = -0.75 kernel at a half-pixel phase.
  nn::ParamDict bc;
  // Bicubic mode with scale 2, so the 6 x 6 flat input gives the 144 outputs checked below.
  bc.set(0, 3), bc.set(1, 2.f), bc.set(2, 2.f);
  nn::Mat flat(6, 6, 1);
  flat.fill(3.f);
  nn::Mat fo = zenko::test::run_layer1("Interp", bc, {}, flat);
  // 16 taps of 3 summed, with weights that are polynomials of a few
  // roundings each and add up to 1 within as many.
  for (int i = 0; i < 144; i++) EXPECT_NEAR(fo[i], 3.f, floatSumError(16, 16 * 3));
  nn::Mat ramp(6, 1, 1);
  // The values i squared make the four taps differ, so a wrong weight shows.
  for (int i = 0; i < 6; i++) ramp[i] = static_cast<float>(i * i);
  nn::Mat ro = zenko::test::run_layer1("Interp", bc, {}, ramp);
  // Output x = 5 sits at source 2.25: taps 1..4 with phase 0.25.
  const float t = 0.25f, A = -0.75f;
  // Cubic convolution kernel with parameter A: one polynomial for distances up to 1, another for 1
  // to 2.
  auto k = [&](float d) {
    d = std::fabs(d);
    return d <= 1 ? ((A + 2) * d - (A + 3)) * d * d + 1 : ((A * d - 5 * A) * d + 8 * A) * d - 4 * A;
  };
  // Taps at source 1..4, holding 1, 4, 9 and 16, lie 1.25, 0.25, 0.75 and 1.75 from 2.25.
  float want = 1 * k(1 + t) + 4 * k(t) + 9 * k(1 - t) + 16 * k(2 - t);
  // Four taps of values up to 16, weights computed on both sides with a few
  // roundings each.
  EXPECT_NEAR(ro[5], want, 2 * floatSumError(12, 4 * 16));
  // Two-input form takes the size of the second blob.
  nn::ParamDict dyn;
  // Nearest mode with the output size taken from the second blob: 5 x 4 to 15 x 12 is scale 3 each
  // way.
  dyn.set(0, 1), dyn.set(5, 1);
  std::vector<nn::Mat> out;
  ASSERT_EQ(zenko::test::run_layer("Interp", dyn, {}, {in, nn::Mat(15, 12, 1)}, out), 0);
  EXPECT_EQ(out[0].w, 15);
  // Output (14, 11) divided by 3 lands on source (4, 3).
  EXPECT_EQ(out[0].channel(0).row(11)[14], in.channel(0).row(3)[4]);
}

TEST(SpatialLayersTest, PixelShuffleModes) {
  std::mt19937 rng(12);
  // With r = 2, 8 channels of 3 x 2 become 2 channels of 6 x 4.
  nn::Mat in = random_mat(rng, 3, 2, 8);  // r = 2 -> 2 output channels
  for (int mode : {0, 1}) {
    nn::ParamDict pd;
    pd.set(0, 2), pd.set(1, mode);
    nn::Mat out = zenko::test::run_layer1("PixelShuffle", pd, {}, in);
    ASSERT_EQ(out.c, 2);
    ASSERT_EQ(out.w, 6);
    for (int p = 0; p < 2; p++)
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
          int sy = y % 2, sx = x % 2;
          // Mode 0 keeps each output channel's four sub-pixels next to each other; mode 1 puts the
          // output channel innermost. For p 1, y 1, x 0 (sub-pixel 2), mode 0 reads channel 6 and
          // mode 1 reads channel 5.
          int q = mode == 0 ? p * 4 + sy * 2 + sx : (sy * 2 + sx) * 2 + p;
          EXPECT_EQ(out.channel(p).row(y)[x], in.channel(q).row(y / 2)[x / 2]);
        }
  }
}

TEST(SpatialLayersTest, PaddingAndCrop) {
  nn::Mat in(3, 2, 2);
  // Channel 0 holds 0..5 and channel 1 holds 10..15, row by row, 3 values to a row.
  for (int i = 0; i < 6; i++) in.channel(0)[i] = static_cast<float>(i), in.channel(1)[i] = static_cast<float>(10 + i);
  struct Case {
    int type;
    float row0[6];  // first output row of channel 0, pads top 1 left 2 right 1
  } cases[] = {{0, {7, 7, 7, 7, 7, 7}}, {1, {0, 0, 0, 1, 2, 2}}, {2, {5, 4, 3, 4, 5, 4}}};
  for (const auto& c : cases) {
    nn::ParamDict pd;
    // The asserted 6 x 3 output matches top 1, bottom 0, left 2 and right 1.
    pd.set(0, 1), pd.set(1, 0), pd.set(2, 2), pd.set(3, 1), pd.set(4, c.type), pd.set(5, 7.f);
    nn::Mat out = zenko::test::run_layer1("Padding", pd, {}, in);
    ASSERT_EQ(out.w, 6);
    ASSERT_EQ(out.h, 3);
    for (int x = 0; x < 6; x++) EXPECT_EQ(out.channel(0).row(0)[x], c.row0[x]) << c.type;
    // Interior pixels keep their values whatever the type: output (3, 2) is input (1, 1) of
    // channel 1, which is 14.
    EXPECT_EQ(out.channel(1).row(2)[3], 14.f);
  }
  nn::ParamDict chan;
  // One channel of -1 before and one after, so input channel 1 moves to output channel 2.
  chan.set(7, 1), chan.set(8, 1), chan.set(5, -1.f);
  nn::Mat ch = zenko::test::run_layer1("Padding", chan, {}, in);
  ASSERT_EQ(ch.c, 4);
  EXPECT_EQ(ch.channel(0)[0], -1.f);
  EXPECT_EQ(ch.channel(2)[0], 10.f);

  nn::ParamDict crop;
  // The crop starts at x 1, y 1 and channel 1 and is 2 wide, so it holds 14 and 15.
  crop.set(0, 1), crop.set(1, 1), crop.set(2, 1), crop.set(3, 2);
  nn::Mat cr = zenko::test::run_layer1("Crop", crop, {}, in);
  ASSERT_EQ(cr.w, 2);
  ASSERT_EQ(cr.h, 1);
  ASSERT_EQ(cr.c, 1);
  EXPECT_EQ(cr[0], 14.f);
  EXPECT_EQ(cr[1], 15.f);
  nn::ParamDict slices;
  // On axis 2 (width), start -2 counts from the end: 3 - 2 = 1, up to 3, so 2 columns.
  const int starts[] = {-2}, ends[] = {3}, axes[] = {2};
  slices.set_int_array(9, starts, 1), slices.set_int_array(10, ends, 1), slices.set_int_array(11, axes, 1);
  nn::Mat sl = zenko::test::run_layer1("Crop", slices, {}, in);
  ASSERT_EQ(sl.w, 2);
  EXPECT_EQ(sl.channel(1).row(1)[0], 14.f);
  // Offset 1 plus width 5 runs past the 3 columns, and the result is empty.
  crop.set(3, 5);  // wider than the input
  EXPECT_TRUE(zenko::test::run_layer1("Crop", crop, {}, in).empty());
}

TEST(SpatialLayersTest, ConcatAndSliceOnEveryAxis) {
  std::mt19937 rng(13);
  nn::Mat in = random_mat(rng, 6, 4, 6);
  for (int axis = 0; axis < 3; axis++) {
    nn::ParamDict sp;
    // The first part is 1 long and the -233 entries share what is left. Going by the check below,
    // the second part gets (extent - 1) / 2: 2 of 6, 1 of 4.
    const int sizes[] = {1, -233, -233};
    sp.set_int_array(0, sizes, 3);
    sp.set(1, axis);
    std::vector<nn::Mat> parts;
    ASSERT_EQ(zenko::test::run_layer("Slice", sp, {}, {in}, parts, 3), 0) << axis;
    const int extent = axis == 0 ? 6 : (axis == 1 ? 4 : 6);
    const int second = (extent - 1) / 2;
    // Axis 0 cuts channels, axis 1 rows and axis 2 columns.
    EXPECT_EQ(axis == 0 ? parts[1].c : (axis == 1 ? parts[1].h : parts[1].w), second);
    nn::ParamDict cp;
    cp.set(0, axis);
    std::vector<nn::Mat> joined;
    ASSERT_EQ(zenko::test::run_layer("Concat", cp, {}, parts, joined), 0);
    EXPECT_EQ(max_diff(joined[0], in), 0.f) << axis;
  }
  nn::ParamDict cp;
  std::vector<nn::Mat> joined;
  // With the default axis, blobs 6 and 5 wide cannot be joined, so the layer must refuse.
  EXPECT_NE(zenko::test::run_layer("Concat", cp, {}, {in, random_mat(rng, 5, 4, 2)}, joined), 0);
}

TEST(SpatialLayersTest, PermuteOrders) {
  std::mt19937 rng(14);
  nn::Mat in = random_mat(rng, 4, 3, 2);  // w, h, c
  for (int order = 0; order < 6; order++) {
    nn::ParamDict pd;
    pd.set(0, order);
    nn::Mat out = zenko::test::run_layer1("Permute", pd, {}, in);
    // Each name lists the input axes that become the output's w, h and c, in that order.
    static const char* names[] = {"WHC", "HWC", "WCH", "CWH", "HCW", "CHW"};
    auto extent = [&](char n) { return n == 'W' ? 4 : (n == 'H' ? 3 : 2); };
    ASSERT_EQ(out.w, extent(names[order][0])) << order;
    ASSERT_EQ(out.h, extent(names[order][1]));
    ASSERT_EQ(out.c, extent(names[order][2]));
    for (int c = 0; c < out.c; c++)
      for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
          int src[3];  // x, y, c of the input
          const int coords[3] = {x, y, c};
          // Sends each output coordinate back to the input axis it came from; for HWC, output x is
          // input y.
          for (int k = 0; k < 3; k++) src[names[order][k] == 'W' ? 0 : (names[order][k] == 'H' ? 1 : 2)] = coords[k];
          EXPECT_EQ(out.channel(c).row(y)[x], in.channel(src[2]).row(src[1])[src[0]]) << order;
        }
  }
}

TEST(SpatialLayersTest, ReshapeFlattenSqueezeExpand) {
  std::mt19937 rng(15);
  nn::Mat in = random_mat(rng, 3, 4, 2);
  nn::ParamDict rs;
  // Width -1 is inferred: 24 values in 2 rows gives 12. Rows follow channel order, so row 1 starts
  // at channel 1.
  rs.set(0, -1), rs.set(1, 2);
  nn::Mat r = zenko::test::run_layer1("Reshape", rs, {}, in);
  ASSERT_EQ(r.dims, 2);
  ASSERT_EQ(r.w, 12);
  EXPECT_EQ(r.row(1)[0], in.channel(1)[0]);
  nn::ParamDict keep;
  // Zeros keep every dimension, so the data must come back unchanged.
  keep.set(0, 0), keep.set(1, 0), keep.set(2, 0);
  EXPECT_EQ(max_diff(zenko::test::run_layer1("Reshape", keep, {}, in), in), 0.f);
  nn::ParamDict hwc;
  // Setting 3 flattens channel-last: element y * 3 * 2 + x * 2 + q.
  hwc.set(0, 24), hwc.set(3, 1);
  nn::Mat p = zenko::test::run_layer1("Reshape", hwc, {}, in);
  ASSERT_EQ(p.w, 24);
  EXPECT_EQ(p[1], in.channel(1)[0]);  // channel-last order
  EXPECT_EQ(p[2], in.channel(0)[1]);
  nn::Mat f = zenko::test::run_layer1("Flatten", nn::ParamDict(), {}, in);
  ASSERT_EQ(f.w, 24);
  // Flatten keeps channel order, so index 12 is the first value of channel 1.
  EXPECT_EQ(f[12], in.channel(1)[0]);
  nn::Mat single = random_mat(rng, 5, 1, 1);
  nn::ParamDict sq;
  // Dropping the unit height and channel leaves a 1-D blob of 5.
  sq.set(1, 1), sq.set(2, 1);
  nn::Mat s = zenko::test::run_layer1("Squeeze", sq, {}, single);
  EXPECT_EQ(s.dims, 1);
  EXPECT_EQ(s.w, 5);
  nn::ParamDict ex;
  const int axes[] = {0};
  // Axis 0 adds a leading unit dimension: 5 values become 1 row of 5.
  ex.set_int_array(3, axes, 1);
  nn::Mat e = zenko::test::run_layer1("ExpandDims", ex, {}, s);
  EXPECT_EQ(e.dims, 2);
  EXPECT_EQ(e.h, 1);
  EXPECT_EQ(e.w, 5);
}

TEST(SpatialLayersTest, SoftmaxAlongEachAxis) {
  std::mt19937 rng(16);
  nn::Mat in = random_mat(rng, 4, 3, 5, -3.f, 3.f);
  for (int axis = 0; axis < 3; axis++) {
    nn::ParamDict pd;
    pd.set(0, axis);
    nn::Mat out = zenko::test::run_layer1("Softmax", pd, {}, in);
    for (int c = 0; c < 5; c++)
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
          float denom = 0.f;
          // Axis 0 runs over the 5 channels, axis 1 over the 3 rows and axis 2 over the 4 columns.
          // Inputs in [-3, 3] keep exp within float range without subtracting a maximum.
          const int n = axis == 0 ? 5 : (axis == 1 ? 3 : 4);
          for (int k = 0; k < n; k++)
            denom += std::exp(axis == 0 ? in.channel(k).row(y)[x]
                                        : (axis == 1 ? in.channel(c).row(k)[x] : in.channel(c).row(y)[k]));
          // On each side exponentials within a few ulps (the library's own
          // within 1e-7), a sum of at most 5 of them and a division: about
          // a dozen roundings of values at most 1.
          EXPECT_NEAR(out.channel(c).row(y)[x], std::exp(in.channel(c).row(y)[x]) / denom, 2 * 12 * kFloatRounding)
              << axis;
        }
  }
}

// A recogniser's rows: thousands of classes, values far apart (some so low
// that their share is nothing), against a double-precision softmax: within
// what rounding the inputs themselves (a unit in the last place of 90) allows.
TEST(SpatialLayersTest, SoftmaxOfLongRowsMatchesDoublePrecision) {
  std::mt19937 rng(17);
  const int classes = 6625, steps = 3;
  nn::Mat in = random_mat(rng, classes, steps, -40.f, 40.f);
  // -200 gives a share that underflows to 0, and 90 dominates row 2.
  in.row(1)[7] = -200.f, in.row(2)[0] = 90.f;
  nn::ParamDict pd;
  pd.set(0, 1), pd.set(1, 1);
  nn::Mat out = zenko::test::run_layer1("Softmax", pd, {}, in);
  for (int t = 0; t < steps; t++) {
    // Subtracting the row maximum keeps every exponential at most 1 and the sum in range.
    double mx = -1e30, denom = 0, sum = 0;
    for (int k = 0; k < classes; k++) mx = std::max(mx, double(in.row(t)[k]));
    for (int k = 0; k < classes; k++) denom += std::exp(double(in.row(t)[k]) - mx);
    for (int k = 0; k < classes; k++) {
      const double want = std::exp(double(in.row(t)[k]) - mx) / denom;
      // Relative tolerance; the 1e-30 lets shares that underflow in float still pass.
      EXPECT_NEAR(out.row(t)[k], want, 1e-5 * want + 1e-30) << t << " " << k;
      sum += out.row(t)[k];
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << t;
  }
}

}  // namespace
