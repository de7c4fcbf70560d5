// Layers that take blocked blobs as they come (channel blocks of 4, 8 or 16,
// or all channels together per pixel) give what they give on plain planes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/option.h"
#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"

namespace {

using zenko::test::max_diff;
using zenko::test::random_mat;

nn::Mat packed(const nn::Mat& plain, int elempack) {
  nn::Mat out;
  nn::convert_packing(plain, out, elempack, nn::Option());
  return out;
}

struct Case {
  const char* name;
  const char* type;
  nn::ParamDict pd;
  std::vector<int> channels;  // of each input, all 5 x 4 (a per-channel input: 1 x 1)
  std::vector<int> packs;     // each input's element pack; 0: all channels per pixel
  std::vector<nn::Mat> weights = {};
};

nn::ParamDict params(std::vector<std::pair<int, float>> floats, std::vector<std::pair<int, int>> ints) {
  nn::ParamDict pd;
  for (auto [id, v] : floats) pd.set(id, v);
  for (auto [id, v] : ints) pd.set(id, v);
  return pd;
}

// Slopes of both signs, one per channel.
nn::Mat slopes(int n) {
  nn::Mat m(n);
  for (int i = 0; i < n; i++) m[i] = 0.05f * (i + 1) * (i % 2 ? -1.f : 1.f);
  return m;
}

TEST(BlockedLayoutsTest, LayersGiveWhatTheyGiveOnPlainPlanes) {
  const Case cases[] = {
      {"nearest x2", "Interp", params({{1, 2.f}, {2, 2.f}}, {{0, 1}}), {16}, {8}},
      {"bilinear to 7 x 9", "Interp", params({}, {{0, 2}, {3, 9}, {4, 7}}), {24}, {0}},
      {"bicubic x1.5", "Interp", params({{1, 1.5f}, {2, 1.5f}}, {{0, 3}}), {16}, {16}},
      {"global average", "Pooling", params({}, {{0, 1}, {4, 1}}), {32}, {16}},
      {"max 3 stride 2 pad 1", "Pooling", params({}, {{0, 0}, {1, 3}, {2, 2}, {3, 1}}), {8}, {4}},
      {"adaptive average 2 x 3", "Pooling", params({}, {{0, 1}, {7, 1}, {8, 2}, {18, 3}}), {24}, {0}},
      {"concat of blocks", "Concat", params({}, {{0, 0}}), {8, 16, 8}, {8, 8, 8}},
      {"concat per pixel", "Concat", params({}, {{0, 0}}), {24, 8}, {0, 0}},
      {"concat of mixed layouts", "Concat", params({}, {{0, 0}}), {8, 16}, {8, 0}},
      {"sum of two layouts", "BinaryOp", params({}, {{0, 0}}), {16, 16}, {16, 1}},
      {"difference of two layouts", "BinaryOp", params({}, {{0, 1}}), {24, 24}, {1, 0}},
      {"per-channel product", "BinaryOp", params({}, {{0, 2}}), {16, 16}, {4, -1}},
      {"slope per channel", "PReLU", params({}, {{0, 16}}), {16}, {8}, {slopes(16)}},
      {"slope per channel, all per pixel", "PReLU", params({}, {{0, 24}}), {24}, {0}, {slopes(24)}},
      {"one slope", "PReLU", params({}, {{0, 1}}), {16}, {4}, {slopes(1)}},
      {"crop of rows and columns", "Crop", params({}, {{0, 1}, {1, 2}, {6, 1}, {7, 1}}), {16}, {8}},
      {"crop of channels", "Crop", params({}, {{2, 4}, {5, 8}}), {16}, {8}},
      {"pixel shuffle of blocks", "PixelShuffle", params({}, {{0, 2}}), {16}, {8}},
      {"pixel shuffle, all per pixel", "PixelShuffle", params({}, {{0, 2}, {1, 1}}), {8}, {0}},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    std::vector<nn::Mat> plain, blocked;
    for (size_t i = 0; i < c.channels.size(); i++) {
      const int pack = c.packs[i];
      plain.push_back(pack < 0 ? random_mat(rng, 1, 1, c.channels[i]) : random_mat(rng, 5, 4, c.channels[i]));
      blocked.push_back(pack <= 0 ? plain.back() : packed(plain.back(), pack));
      if (pack == 0) blocked.back() = packed(plain.back(), c.channels[i]);
      ASSERT_FALSE(blocked.back().empty()) << c.name;
    }
    std::vector<nn::Mat> want, got;
    ASSERT_EQ(zenko::test::run_layer(c.type, c.pd, c.weights, plain, want), 0) << c.name;
    ASSERT_EQ(zenko::test::run_layer(c.type, c.pd, c.weights, blocked, got), 0) << c.name;
    // Both layouts run our own loops, which do the same operations in the
    // same order, built for the baseline instruction set: the same bits.
    EXPECT_EQ(max_diff(want[0], got[0]), 0.f) << c.name;
  }
}

}  // namespace
