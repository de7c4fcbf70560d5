// Truncated and corrupted model files fail cleanly (the sanitizer build checks
// that nothing reads out of bounds on the way).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nn/net.h"
#include "tests/nn/loader_fuzz_entry.h"
#include "tests/support/float_tolerance.h"
#include "tools/nn_fixture_writer.h"

namespace {

using zenko::tools::NetWriter;
using zenko::tools::WeightStorage;

// A network touching most weight-carrying layers and storage types.
NetWriter sample_net() {
  NetWriter w;
  // Input of 8 x 8 with 3 channels, which feeds every later layer's weight count.
  w.layer("Input", "data", {}, {"in"}, {{0, 8}, {1, 8}, {2, 3}});
  // 108 = 3 x 3 kernel x 3 inputs x 4 outputs; its weights follow in layer order: kernel, then
  // bias.
  w.layer("Convolution", "conv", {"in"}, {"c"}, {{0, 4}, {1, 3}, {4, 1}, {5, 1}, {6, 108}, {9, 1}});
  w.weights(std::vector<float>(108, 0.01f), WeightStorage::Float16)
      .weights(std::vector<float>(4, 0.1f), WeightStorage::Raw);
  w.layer("BatchNorm", "bn", {"c"}, {"b"}, {{0, 4}, {1, 0.001f}});
  // Four per-channel vectors of 4, one for each BatchNorm table.
  for (int i = 0; i < 4; i++) w.weights(std::vector<float>(4, 1.f), WeightStorage::Raw);
  w.layer("ConvolutionDepthWise", "dw", {"b"}, {"d"}, {{0, 4}, {1, 3}, {4, 1}, {5, 0}, {6, 36}, {7, 4}});
  // 36 = 3 x 3 x 4 channels with group 4 and no bias.
  w.weights(std::vector<float>(36, 0.5f), WeightStorage::Quantized);
  // 128 = 4 x 4 kernel x 4 inputs x 2 outputs, then a bias of 2.
  w.layer("Deconvolution", "up", {"d"}, {"u"}, {{0, 2}, {1, 4}, {3, 2}, {4, 1}, {5, 1}, {6, 128}});
  w.weights(std::vector<float>(128, 0.25f), WeightStorage::Float32).weights({0.f, 1.f}, WeightStorage::Raw);
  w.layer("Pooling", "pool", {"u"}, {"p"}, {{0, 1}, {4, 1}});
  // Global average pooling leaves 2 values, so 3 outputs need 6 weights.
  w.layer("InnerProduct", "fc", {"p"}, {"f"}, {{0, 3}, {1, 1}, {2, 6}});
  w.weights(std::vector<float>(6, 1.f), WeightStorage::Float32).weights(std::vector<float>(3, 0.f), WeightStorage::Raw);
  w.layer("Softmax", "prob", {"f"}, {"out"}, {{0, 0}});
  return w;
}

TEST(LoaderRobustnessTest, SampleNetworkLoadsAndRuns) {
  NetWriter w = sample_net();
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0) << net.last_error();
  // Every weight byte must be consumed.
  ASSERT_EQ(net.load_model(w.model_bytes().data(), w.model_bytes().size()), w.model_bytes().size());
  nn::Mat in(8, 8, 3);
  in.fill(1.f);
  nn::Extractor ex = net.create_extractor();
  ex.input("in", in);
  nn::Mat out;
  ASSERT_EQ(ex.extract("out", out), 0);
  ASSERT_EQ(out.w, 3);
  // Three shares of a softmax, each within a dozen roundings, added here.
  EXPECT_NEAR(out[0] + out[1] + out[2], 1.f, (3 * 12 + 2) * zenko::test::kFloatRounding);
}

TEST(LoaderRobustnessTest, EveryTruncationFailsCleanly) {
  NetWriter w = sample_net();
  const std::string text = w.param_text();
  const std::vector<unsigned char>& bin = w.model_bytes();
  // Every prefix of the description, from empty to one short of whole.
  for (size_t len = 0; len < text.size(); len++) {
    nn::Net net;
    const std::string cut = text.substr(0, len);
    if (net.load_param_mem(cut.c_str()) == 0) {
      // A cut inside a layer's parameters can still form a valid, smaller description.
      net.load_model(bin.data(), bin.size());
    } else {
      EXPECT_FALSE(net.last_error().empty());
    }
  }
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(text.c_str()), 0);
  for (size_t len = 0; len < bin.size(); len++) {
    std::vector<unsigned char> cut(bin.begin(), bin.begin() + static_cast<long>(len));
    // Any cut of the weights must fail and consume nothing.
    EXPECT_EQ(net.load_model(cut.data(), cut.size()), 0u) << len;
    ASSERT_EQ(net.load_param_mem(text.c_str()), 0);  // a failed load clears the network
  }
}

TEST(LoaderRobustnessTest, CorruptedBytesNeverCrash) {
  NetWriter w = sample_net();
  const std::string text = w.param_text();
  std::vector<uint8_t> input(text.begin(), text.end());
  // A NUL separates text from weights, as load_network_from_bytes expects.
  input.push_back(0);
  input.insert(input.end(), w.model_bytes().begin(), w.model_bytes().end());
  std::mt19937 rng(7);
  // Bytes that steer number and line parsing, which makes plausible but wrong descriptions likely.
  const char interesting[] = {'0', '9', '-', '=', ',', ' ', '\n', '.', 'e', '\0', '\xff'};
  for (int round = 0; round < 1500; round++) {
    std::vector<uint8_t> bytes = input;
    // One to four edits, each a chosen byte, a random byte or a deletion.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
      const size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0:
          bytes[at] = static_cast<uint8_t>(interesting[rng() % sizeof interesting]);
          break;
        case 1:
          bytes[at] = static_cast<uint8_t>(rng());
          break;
        default:
          bytes.erase(bytes.begin() + static_cast<long>(at));
          break;
      }
    }
    EXPECT_TRUE(zenko::test::load_network_from_bytes(bytes.data(), bytes.size())) << "round " << round;
  }
}

}  // namespace
