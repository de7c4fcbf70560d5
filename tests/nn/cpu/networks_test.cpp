// Whole networks written to files by the fixture writer, with outputs known exactly.
#include <gtest/gtest.h>
#include <malloc.h>

#include <vector>

#include "nn/net.h"
#include "tests/support/float_tolerance.h"
#include "tests/support/temp_dir.h"
#include "tools/nn_fixture_writer.h"

namespace {

using zenko::tools::NetWriter;
using zenko::tools::WeightStorage;

constexpr int kW = 8, kH = 6;

std::vector<unsigned char> test_image() {
  std::vector<unsigned char> px(kW * kH * 3);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<unsigned char>((i * 37) % 256);
  return px;
}

// Loads the writer's network from files and runs the BGR image through it.
nn::Mat run_files(const NetWriter& w, const std::vector<unsigned char>& px, int type, int w_px, int h_px) {
  zenko::test::TempDir dir;
  EXPECT_TRUE(w.save(dir / "n.param", dir / "n.bin"));
  nn::Net net;
  EXPECT_EQ(net.load_param((dir / "n.param").c_str()), 0);
  EXPECT_EQ(net.load_model((dir / "n.bin").c_str()), 0);
  nn::Mat in = nn::Mat::from_pixels(px.data(), type, w_px, h_px);
  nn::Extractor ex = net.create_extractor();
  ex.input("in", in);
  nn::Mat out;
  EXPECT_EQ(ex.extract("out", out), 0);
  return out;
}

NetWriter one_by_one(const std::vector<float>& weights) {
  NetWriter w;
  w.layer("Input", "data", {}, {"in"}, {{0, kW}, {1, kH}, {2, 3}});
  w.layer("Convolution", "conv", {"in"}, {"out"}, {{0, 3}, {1, 1}, {5, 0}, {6, 9}});
  w.weights(weights, WeightStorage::Float32);
  return w;
}

TEST(NetworksTest, IdentityConvolutionGivesTheImageBack) {
  const auto px = test_image();
  nn::Mat out = run_files(one_by_one({1, 0, 0, 0, 1, 0, 0, 0, 1}), px, nn::Mat::PIXEL_BGR, kW, kH);
  std::vector<unsigned char> back(px.size());
  out.to_pixels(back.data(), nn::Mat::PIXEL_BGR);
  EXPECT_EQ(back, px);
}

TEST(NetworksTest, ChannelSwapTurnsBgrIntoRgb) {
  const auto px = test_image();
  nn::Mat out = run_files(one_by_one({0, 0, 1, 0, 1, 0, 1, 0, 0}), px, nn::Mat::PIXEL_BGR, kW, kH);
  std::vector<unsigned char> back(px.size());
  out.to_pixels(back.data(), nn::Mat::PIXEL_BGR);
  for (int i = 0; i < kW * kH; i++) {
    EXPECT_EQ(back[i * 3 + 0], px[i * 3 + 2]);
    EXPECT_EQ(back[i * 3 + 1], px[i * 3 + 1]);
    EXPECT_EQ(back[i * 3 + 2], px[i * 3 + 0]);
  }
}

TEST(NetworksTest, NearestUpscalerRepeatsEveryPixel) {
  const auto px = test_image();
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Interp", "up", {"in"}, {"out"}, {{0, 1}, {1, 3.f}, {2, 3.f}});
  nn::Mat out = run_files(w, px, nn::Mat::PIXEL_BGR, kW, kH);
  ASSERT_EQ(out.w, kW * 3);
  ASSERT_EQ(out.h, kH * 3);
  std::vector<unsigned char> big(static_cast<size_t>(out.w) * out.h * 3);
  out.to_pixels(big.data(), nn::Mat::PIXEL_BGR);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++)
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(big[(y * out.w + x) * 3 + k], px[((y / 3) * kW + x / 3) * 3 + k]) << x << "," << y;
}

TEST(NetworksTest, ConvolutionPlusSigmoidMarksDarkPixels) {
  std::vector<unsigned char> gray(kW * kH);
  for (int i = 0; i < kW * kH; i++) gray[i] = i % 3 == 0 ? 20 : 230;
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "score", {"in"}, {"s"}, {{0, 1}, {1, 1}, {5, 1}, {6, 1}});
  w.weights({-1.f}, WeightStorage::Float16).weights({127.5f}, WeightStorage::Raw);
  w.layer("Sigmoid", "prob", {"s"}, {"out"});
  nn::Mat out = run_files(w, gray, nn::Mat::PIXEL_GRAY, kW, kH);
  ASSERT_EQ(out.c, 1);
  for (int i = 0; i < kW * kH; i++) {
    if (gray[i] < 128)
      EXPECT_GT(out[i], 0.99f) << i;
    else
      EXPECT_LT(out[i], 0.01f) << i;
  }
}

TEST(NetworksTest, BlockedLayoutsBetweenLayersChangeNothing) {
  // Enough channels for oneDNN to pick blocked layouts, carried through the
  // layers that take them (split, concatenation, pooling, resizing, sums) and
  // unpacked for one that does not (the deconvolution).
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "c1", {"in"}, {"a"}, {{0, 32}, {1, 3}, {4, 1}, {5, 1}, {6, 32 * 16 * 9}, {9, 1}});
  std::vector<float> w1(32 * 16 * 9), w2(32 * 9), w3(16 * 32 * 16), w4(32 * 64), bias(32, 0.05f);
  for (size_t i = 0; i < w1.size(); i++) w1[i] = static_cast<float>((i * 7919) % 17) / 17.f - 0.5f;
  for (size_t i = 0; i < w2.size(); i++) w2[i] = static_cast<float>((i * 104729) % 13) / 13.f - 0.5f;
  for (size_t i = 0; i < w3.size(); i++) w3[i] = static_cast<float>((i * 31) % 11) / 11.f - 0.5f;
  for (size_t i = 0; i < w4.size(); i++) w4[i] = static_cast<float>((i * 53) % 19) / 19.f - 0.5f;
  w.weights(w1).weights(bias, WeightStorage::Raw);
  w.layer("Split", "split", {"a"}, {"a1", "a2", "a3"});
  w.layer("ConvolutionDepthWise", "dw", {"a1"}, {"b"},
          {{0, 32}, {1, 3}, {4, 1}, {5, 1}, {6, 32 * 9}, {7, 32}, {9, 2}, {10, std::vector<float>{0.1f}}});
  w.weights(w2).weights(bias, WeightStorage::Raw);
  w.layer("Sigmoid", "sig", {"b"}, {"s"});
  w.layer("Concat", "cat", {"s", "a2"}, {"sa"});
  w.layer("Pooling", "pool", {"sa"}, {"p"}, {{0, 0}, {1, 2}, {2, 2}});
  w.layer("Interp", "grow", {"p"}, {"g"}, {{0, 1}, {1, 2.f}, {2, 2.f}});
  w.layer("Convolution", "c2", {"g"}, {"e"}, {{0, 32}, {1, 1}, {5, 1}, {6, 32 * 64}});
  w.weights(w4).weights(bias, WeightStorage::Raw);
  w.layer("BinaryOp", "sum", {"e", "a3"}, {"f"}, {{0, 0}});
  w.layer("Deconvolution", "up", {"f"}, {"out"}, {{0, 16}, {1, 4}, {3, 2}, {4, 1}, {5, 1}, {6, 16 * 32 * 16}});
  w.weights(w3).weights(std::vector<float>(16, 0.f), WeightStorage::Raw);
  nn::Mat in(12, 10, 16);
  for (int q = 0; q < 16; q++)
    for (int i = 0; i < 120; i++) in.channel(q)[i] = static_cast<float>((q * 120 + i) % 29) / 29.f;
  nn::Mat outs[2];
  for (int packed = 0; packed < 2; packed++) {
    nn::Net net;
    net.opt.use_packing_layout = packed == 1;
    ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
    ASSERT_NE(net.load_model(w.model_bytes().data(), w.model_bytes().size()), 0u);
    nn::Extractor ex = net.create_extractor();
    ex.input("in", in);
    ASSERT_EQ(ex.extract("out", outs[packed]), 0);
    EXPECT_EQ(outs[packed].elempack, 1);
    nn::Mat raw;
    ASSERT_EQ(ex.extract("a", raw, 1), 0);  // type 1: as the layer left it
    EXPECT_EQ(raw.elempack > 1, packed == 1);
  }
  ASSERT_EQ(outs[0].w, 24);
  ASSERT_EQ(outs[0].c, 16);
  // The runs differ only in the kernels oneDNN picks for each layout, which
  // may add in another order: the longest sums (144 and 128 terms of weights
  // below 0.5) then move by a few ulps of their partial sums (by none here,
  // on SSE4.1 and AVX2). 1e-4 is 30 ulps of the largest output (3.6), and far
  // below a value the layout misplaces (order 1).
  for (int q = 0; q < 16; q++)
    for (int i = 0; i < 24 * 20; i++) ASSERT_NEAR(outs[0].channel(q)[i], outs[1].channel(q)[i], 1e-4f) << q << "/" << i;
}

}  // namespace

namespace {

size_t bytes_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(NetworksTest, InputsOfEverNewSizesDoNotGrowMemoryWithoutEnd) {
  // A recogniser meets a new line width on almost every line: what a
  // convolution keeps per input size must stay bounded. 1.2 MB of weights.
  NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "c", {"in"}, {"out"}, {{0, 128}, {1, 3}, {4, 1}, {6, 128 * 64 * 9}});
  w.weights(std::vector<float>(128 * 64 * 9, 0.01f));
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
  ASSERT_NE(net.load_model(w.model_bytes().data(), w.model_bytes().size()), 0u);
  auto run = [&net](int width) {
    nn::Mat in(width, 4, 64);
    in.fill(1.f);
    nn::Extractor ex = net.create_extractor();
    ex.input("in", in);
    nn::Mat out;
    ASSERT_EQ(ex.extract("out", out), 0);
    // 576 products of 0.01 summed in float, against their sum rounded once.
    EXPECT_NEAR(out.channel(0).row(1)[1], 64 * 9 * 0.01f, zenko::test::floatSumError(577, 64 * 9 * 0.01));
  };
  for (int width = 8; width < 40; width++) run(width);
  const size_t settled = bytes_in_use();
  for (int width = 40; width < 72; width++) run(width);
  EXPECT_LT(bytes_in_use(), settled + (size_t(4) << 20));
}

}  // namespace
