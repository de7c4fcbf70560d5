#include "tests/modelpack/pack_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace zenko::test {

namespace {

const std::vector<float> kWeights = {0.5f, -1.25f, 2.f, 0.1f};  // [out][in]
const std::vector<float> kBias = {1.f, -3.f};
const float kInput[2][2] = {{1.f, 2.f}, {-1.f, 4.f}};  // [channel][pixel]

}  // namespace

tools::NetWriter mixNet() {
  tools::NetWriter w;
  w.layer("Input", "data", {}, {"in"}, {{0, 2}, {1, 1}, {2, 2}});
  w.layer("Convolution", "mix", {"in"}, {"out"}, {{0, 2}, {1, 1}, {5, 1}, {6, 4}});
  w.weights(kWeights, tools::WeightStorage::Float32).weights(kBias, tools::WeightStorage::Raw);
  return w;
}

std::vector<float> runMixNet(const nn::Net& net) {
  nn::Mat in(2, 1, 2);
  for (int c = 0; c < 2; c++)
    for (int p = 0; p < 2; p++) in.channel(c)[p] = kInput[c][p];
  nn::Extractor ex = net.create_extractor();
  nn::Mat out;
  if (ex.input("in", in) != 0 || ex.extract("out", out) != 0 || out.c != 2 || out.w != 2) return {};
  return {out.channel(0)[0], out.channel(0)[1], out.channel(1)[0], out.channel(1)[1]};
}

void expectMixNetOutput(const std::vector<float>& out) {
  ASSERT_EQ(out.size(), 4u);
  for (int o = 0; o < 2; o++)
    for (int p = 0; p < 2; p++) {
      const double terms[3] = {double(kWeights[o * 2]) * kInput[0][p], double(kWeights[o * 2 + 1]) * kInput[1][p],
                               kBias[o]};
      // The convolution adds the three terms in an order of its own, fused or
      // not: at most four roundings (two products, two sums), each off by at
      // most half an ulp of the sum of the terms' magnitudes.
      const double magnitude = std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]);
      EXPECT_NEAR(out[o * 2 + p], terms[0] + terms[1] + terms[2], 4 * (FLT_EPSILON / 2) * magnitude)
          << "output channel " << o << ", pixel " << p;
    }
}

std::string weightBytes(const tools::NetWriter& net) {
  return std::string(net.model_bytes().begin(), net.model_bytes().end());
}

}  // namespace zenko::test
