/*
 * Builds small test networks with NetWriter and writes them into style packs keyed by uniqueid.
 * Each fixture net runs in0 through an optional body, enlarges the result by `scale`, optionally
 * takes the output from a zero blob instead, and crops prepadding × scale on every side into out0.
 * The gap net adds a chain of global averages to that same path, and the pack writers pair each
 * net with the uniqueid, scale and prepadding from the entry tables.
 */
#include "tools/upscaler_fixtures.h"

#include <random>
#include <string>
#include <vector>

#include "tools/image_model_fixtures.h"

namespace zenko::tools {

namespace {

// A 1 x 1 convolution of three planes: out o = sum_i mix[o * 3 + i] in i + bias[o].
void mix1x1(NetWriter& w, const char* name, const char* bottom, const char* top, const std::vector<float>& mix,
            const std::vector<float>& bias) {
  w.layer("Convolution", name, {bottom}, {top}, {{0, 3}, {1, 1}, {5, 1}, {6, 9}});
  w.weights(mix);
  w.weights(bias, WeightStorage::Raw);
}

// A 3 x 3 convolution (padding 1) with random weights, or zeros.
void conv3x3(NetWriter& w, const std::string& name, const std::string& bottom, const std::string& top, int in, int out,
             bool zero, std::mt19937& rng) {
  // For example, 3 inputs to 32 outputs gives 864 weights, the same count passed to the layer.
  const int count = in * out * 9;
  w.layer("Convolution", name, {bottom}, {top}, {{0, out}, {1, 3}, {4, 1}, {5, 1}, {6, count}, {9, zero ? 0 : 1}});
  // The bound shrinks with the input count, e.g. ±1/32 for conv1.
  std::uniform_real_distribution<float> spread(-1.0f / in, 1.0f / in);
  std::vector<float> weights(static_cast<size_t>(count), 0.f);
  // The zero branch leaves every weight 0, so conv2 yields zeros and the add below returns in0
  // unchanged.
  if (!zero)
    for (float& v : weights) v = spread(rng);
  w.weights(weights);
  w.weights(std::vector<float>(static_cast<size_t>(out), 0.f), WeightStorage::Raw);
}

}  // namespace

NetWriter cuganFixtureNet(CuganFixture kind, int scale, int prepadding) {
  NetWriter w;
  w.layer("Input", "in0", {}, {"in0"});
  const char* body = "in0";
  switch (kind) {
    case CuganFixture::Nearest:
    case CuganFixture::Residual:
      break;
    case CuganFixture::Rotate:
      // With out o = sum of mix[o·3+i]·in i, this mix gives out0 = in1, out1 = in2, out2 = in0.
      mix1x1(w, "rotate", "in0", "body", {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 0});
      body = "body";
      break;
    case CuganFixture::Shift: {
      // Output (x, y) = input (x + 1, y): the right-hand middle tap of plane o.
      std::vector<float> kernel(3 * 3 * 9, 0.f);
      // Index (o·3+o)·9 + 1·3+2 is the middle-row, right-column tap from plane o to plane o; for o
      // = 2 that is 77.
      for (int o = 0; o < 3; ++o) kernel[(o * 3 + o) * 9 + 1 * 3 + 2] = 1.f;
      // 81 is the kernel's size: 3 outputs × 3 inputs × 9 taps.
      w.layer("Convolution", "shift", {"in0"}, {"body"}, {{0, 3}, {1, 3}, {4, 1}, {5, 0}, {6, 81}});
      w.weights(kernel);
      body = "body";
      break;
    }
    case CuganFixture::Costly: {
      // The cost of a real model's body; its last layer adds nothing.
      std::mt19937 rng(5);
      conv3x3(w, "conv0", "in0", "c0", 3, 32, false, rng);
      conv3x3(w, "conv1", "c0", "c1", 32, 64, false, rng);
      conv3x3(w, "conv2", "c1", "c2", 64, 3, true, rng);
      w.layer("BinaryOp", "add", {"in0", "c2"}, {"body"}, {{0, 0}});
      body = "body";
      break;
    }
    case CuganFixture::Offset:
      // An identity mix whose biases shift each plane by its offset.
      mix1x1(w, "offset", "in0", "body", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.05f, -0.05f, 0.05f});
      body = "body";
      break;
  }
  w.layer("Interp", "enlarge", {body}, {"big"},
          {{0, 1}, {1, static_cast<float>(scale)}, {2, static_cast<float>(scale)}});
  const char* cropped_from = "big";
  if (kind == CuganFixture::Residual) {
    w.layer("BinaryOp", "zero", {"big"}, {"zeros"}, {{0, 2}, {1, 1}, {2, 0.f}});
    cropped_from = "zeros";
  }
  // For scale 2 and P 18 this crops 36 pixels from each side.
  const int m = prepadding * scale;
  w.layer("Crop", "consume", {cropped_from}, {"out0"}, {{0, m}, {1, m}, {6, m}, {7, m}});
  return w;
}

NetWriter cuganGapNet(int scale, int prepadding, float weight) {
  NetWriter w;
  const auto mean = [&](const std::string& name, const std::string& bottom, const std::string& top) {
    w.layer("Pooling", name, {bottom}, {top}, {{0, 1}, {4, 1}});  // global average
  };
  w.layer("Input", "in0", {}, {"in0"});
  // in0 feeds three branches: the first mean, the product and the enlargement.
  w.layer("Split", "split", {"in0"}, {"in_a", "in_b", "in_c"});
  mean("mean0", "in_a", "gap0");
  w.layer("Split", "split0", {"gap0"}, {"gap0_a", "gap0_b"});
  w.layer("BinaryOp", "times", {"in_b", "gap0_a"}, {"product"}, {{0, 2}});
  mean("mean1", "product", "gap1");
  w.layer("BinaryOp", "double", {"gap1"}, {"gap2"}, {{0, 2}, {1, 1}, {2, 2.f}});
  w.layer("BinaryOp", "plus", {"gap2", "gap0_b"}, {"gap3"}, {{0, 0}});
  w.layer("BinaryOp", "weigh", {"gap3"}, {"weighted"}, {{0, 2}, {1, 1}, {2, weight}});
  w.layer("Interp", "enlarge", {"in_c"}, {"big"},
          {{0, 1}, {1, static_cast<float>(scale)}, {2, static_cast<float>(scale)}});
  const int m = prepadding * scale;
  w.layer("Crop", "consume", {"big"}, {"cropped"}, {{0, m}, {1, m}, {6, m}, {7, m}});
  // The weighted gap3 is added to every pixel of the cropped enlargement.
  w.layer("BinaryOp", "shift", {"cropped", "weighted"}, {"out0"}, {{0, 0}});
  return w;
}

bool writeCuganGapPack(const std::filesystem::path& path, float weight) {
  return writeStylePack(path, {{22, cuganGapNet(2, 18, weight)}}, false);
}

const CuganFixtureEntry* cuganFixtureEntries(CuganFixture kind, int& count) {
  // Static arrays keep the returned pointer valid after return; both hold four entries, so count
  // is always 4.
  static const CuganFixtureEntry driver[] = {{21, 2, 18}, {22, 2, 18}, {23, 3, 14}, {24, 3, 14}};
  static const CuganFixtureEntry residual[] = {{21, 4, 12}, {22, 4, 12}, {23, 4, 12}, {24, 4, 12}};
  count = 4;
  return kind == CuganFixture::Residual ? residual : driver;
}

bool writeCuganFixturePack(const std::filesystem::path& path, CuganFixture kind) {
  int count = 0;
  const CuganFixtureEntry* entries = cuganFixtureEntries(kind, count);
  std::vector<StyleFixture> nets;
  for (int i = 0; i < count; ++i)
    nets.push_back({entries[i].uniqueid, cuganFixtureNet(kind, entries[i].scale, entries[i].prepadding)});
  // The style-pack layout is the engine's pack with a list by uniqueid.
  return writeStylePack(path, nets, false);
}

}  // namespace zenko::tools
