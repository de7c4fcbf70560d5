// Loading networks from paths, FILE* positions and bounded memory, with every
// weight storage type.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nn/net.h"
#include "tests/support/temp_dir.h"
#include "tools/nn_fixture_writer.h"

namespace {

using zenko::tools::NetWriter;
using zenko::tools::WeightStorage;

const std::vector<float> kWeights = {0.5f, -1.25f, 2.f, 0.1f};  // 2x2 1x1 kernel, [out][in]
const std::vector<float> kBias = {1.f, -3.f};

// Only the kernel's storage form varies. The bias is always written raw, so each case differs in
// the kernel encoding alone.
NetWriter mix_net(WeightStorage storage) {
  NetWriter w;
  w.layer("Input", "data", {}, {"in"}, {{0, 2}, {1, 1}, {2, 2}});
  w.layer("Convolution", "mix", {"in"}, {"out"}, {{0, 2}, {1, 1}, {5, 1}, {6, 4}});
  w.weights(kWeights, storage).weights(kBias, WeightStorage::Raw);
  return w;
}

// Runs the 2-channel 2x1 input (x, y) through the net.
std::vector<float> run(const nn::Net& net) {
  nn::Mat in(2, 1, 2);
  in.channel(0)[0] = 1.f, in.channel(0)[1] = 2.f;
  in.channel(1)[0] = -1.f, in.channel(1)[1] = 4.f;
  // Each run uses a fresh extractor. input() binds the Mat to blob "in", and extract() fills out
  // from blob "out".
  nn::Extractor ex = net.create_extractor();
  EXPECT_EQ(ex.input("in", in), 0);
  nn::Mat out;
  EXPECT_EQ(ex.extract("out", out), 0);
  // An empty result gives an empty vector, so expect_near fails on size instead of reading
  // channels that are not there.
  if (out.empty()) return {};
  return {out.channel(0)[0], out.channel(0)[1], out.channel(1)[0], out.channel(1)[1]};
}

std::vector<float> expected(const std::vector<float>& w) {
  const float x[2][2] = {{1.f, 2.f}, {-1.f, 4.f}};  // [channel][pixel]
  std::vector<float> out;
  for (int o = 0; o < 2; o++)
    for (int p = 0; p < 2; p++) out.push_back(w[o * 2] * x[0][p] + w[o * 2 + 1] * x[1][p] + kBias[o]);
  return out;
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  // The tolerance absorbs differences in the order of float summation between the layer and this
  // reference.
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

TEST(NetLoadTest, LoadsFromPaths) {
  zenko::test::TempDir dir;
  ASSERT_TRUE(mix_net(WeightStorage::Float32).save(dir / "m.param", dir / "m.bin"));
  nn::Net net;
  ASSERT_EQ(net.load_param((dir / "m.param").c_str()), 0);
  ASSERT_EQ(net.load_model((dir / "m.bin").c_str()), 0);
  expect_near(run(net), expected(kWeights));
  // After clear() the net holds no layers, and a path that does not exist must make load_param
  // fail.
  net.clear();
  EXPECT_TRUE(net.layers().empty());
  EXPECT_NE(net.load_param((dir / "missing.param").c_str()), 0);
}

TEST(NetLoadTest, ReadsOnlyItsOwnBytesFromASharedFile) {
  zenko::test::TempDir dir;
  NetWriter w = mix_net(WeightStorage::Float32);
  const std::string param = w.param_text();
  const std::vector<unsigned char>& bin = w.model_bytes();
  std::string pack = "HEADER" + param + std::string(bin.begin(), bin.end()) + "TRAILING BYTES";
  zenko::test::writeFile(dir / "pack", pack);
  FILE* fp = std::fopen((dir / "pack").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  // Skip the 6 bytes of "HEADER" so the param text starts at the current file position.
  std::fseek(fp, 6, SEEK_SET);
  nn::Net net;
  ASSERT_EQ(net.load_param(fp), 0);
  // The param reader must stop exactly at the end of its own text. Reading ahead would make
  // load_model start past the first model byte.
  EXPECT_EQ(std::ftell(fp), static_cast<long>(6 + param.size()));
  ASSERT_EQ(net.load_model(fp), 0);
  // load_model consumes exactly the model bytes and leaves the trailing bytes unread.
  EXPECT_EQ(std::ftell(fp), static_cast<long>(6 + param.size() + bin.size()));
  std::fclose(fp);
  expect_near(run(net), expected(kWeights));
}

TEST(NetLoadTest, MemoryLoadReportsBytesConsumed) {
  NetWriter w = mix_net(WeightStorage::Float32);
  std::vector<unsigned char> bin = w.model_bytes();
  const size_t size = bin.size();
  bin.resize(size + 64, 0xCD);  // more data follows in the same buffer
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
  // The memory overload returns the bytes it consumed: the model size, not the padded buffer size.
  // A caller can then locate whatever follows.
  EXPECT_EQ(net.load_model(bin.data(), bin.size()), size);
  expect_near(run(net), expected(kWeights));
}

TEST(NetLoadTest, EveryWeightStorageGivesItsValues) {
  std::vector<float> half, levels;
  for (float v : kWeights) {
    // Expected weights are what each storage can hold: the float16 round trip, or the level the
    // writer's quantizer maps each value to.
    half.push_back(nn::float16_to_float32(nn::float32_to_float16(v)));
    levels.push_back(zenko::tools::quantized_level(kWeights, v));
  }
  struct Case {
    WeightStorage storage;
    std::vector<float> effective;
  } cases[] = {{WeightStorage::Float32, kWeights}, {WeightStorage::Float16, half}, {WeightStorage::Quantized, levels}};
  for (const auto& c : cases) {
    NetWriter w = mix_net(c.storage);
    nn::Net net;
    ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
    // In every storage form a full load consumes the whole model buffer.
    ASSERT_EQ(net.load_model(w.model_bytes().data(), w.model_bytes().size()), w.model_bytes().size());
    expect_near(run(net), expected(c.effective));
  }
  // 0.1 is not exact in half precision; the test would not see a float16 path otherwise.
  EXPECT_NE(half[3], kWeights[3]);
}

TEST(NetLoadTest, Int8WeightsAreScaledPerOutputChannel) {
  NetWriter w;
  w.layer("Input", "data", {}, {"in"}, {{0, 2}, {1, 1}, {2, 2}});
  w.layer("Convolution", "mix", {"in"}, {"out"}, {{0, 2}, {1, 1}, {5, 1}, {6, 4}, {8, 1}});
  w.weights({10, -20, 40, 2}, WeightStorage::Int8)
      .weights(kBias, WeightStorage::Raw)
      .weights({20.f, 10.f}, WeightStorage::Raw)  // per-output scales
      .weights({1.f}, WeightStorage::Raw);        // input scale
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
  // Only a nonzero byte count is required here.
  ASSERT_NE(net.load_model(w.model_bytes().data(), w.model_bytes().size()), 0u);
  // The int weights are divided by their output channel's scale: 10/20 = 0.5, -20/20 = -1, 40/10 =
  // 4 and 2/10 = 0.2, with an input scale of 1.
  expect_near(run(net), expected({0.5f, -1.f, 4.f, 0.2f}));
}

TEST(NetLoadTest, FailuresNameTheLayer) {
  struct Case {
    std::string param;
    std::string message_part;
  } cases[] = {
      {"7767517\n1 1\nFrobnicate odd 0 1 x\n", "odd"},
      {"7767517\n2 2\nInput data 0 1 in\nConvolution c1 1 1 in out 0=0\n", "c1"},
      {"7767517\n2 2\nInput data 0 1 in 0=1\nReLU r 1 1 in out 0=1,x\n", "r"},
      {"7767517\n3 2\nInput data 0 1 in\nReLU r 1 1 in out\n", "ends after 2 of 3"},
      {"7767517\n2 1\nInput data 0 1 in\nReLU r 1 1 in out\n", "more blobs"},
      {"7767517\n2 3\nInput data 0 1 in\nReLU r 1 1 in in\n", "already defined"},
      {"7767518\n1 1\nInput data 0 1 in\n", "7767517"},
      // Counts past the limit are refused before anything is read or made.
      {"7767517\n65537 65537\nInput data 0 1 in\n", "65537 layers and 65537 blobs, past the limit of 65536"},
      {"7767517\n2 2147483647\nInput data 0 1 in\n", "past the limit of 65536"},
  };
  for (const auto& c : cases) {
    nn::Net net;
    // Each malformed text must fail. last_error() must contain the case's fragment: the failing
    // layer's name, the count mismatch, a duplicate blob, the expected first line, or the size
    // limit.
    EXPECT_NE(net.load_param_mem(c.param.c_str()), 0) << c.param;
    EXPECT_NE(net.last_error().find(c.message_part), std::string::npos) << net.last_error();
  }
  // Weights shorter than declared.
  NetWriter w = mix_net(WeightStorage::Float32);
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
  // Four bytes short cuts off the last raw bias value. The load reports 0 bytes consumed, and the
  // error names layer "mix".
  EXPECT_EQ(net.load_model(w.model_bytes().data(), w.model_bytes().size() - 4), 0u);
  EXPECT_NE(net.last_error().find("mix"), std::string::npos) << net.last_error();
}

// The largest network the loader takes: one Input and a chain of ReLU layers,
// as many layers and blobs as the limit allows.
TEST(NetLoadTest, ANetworkAtTheLimitLoadsAndRuns) {
  // The text declares kMaxSize layers and kMaxSize blobs, one Input plus a chain of ReLUs, each
  // ReLU making one new blob.
  const int n = nn::Net::kMaxSize;
  std::string text = "7767517\n" + std::to_string(n) + " " + std::to_string(n) + "\nInput data 0 1 b0\n";
  for (int i = 1; i < n; i++)
    text += "ReLU r" + std::to_string(i) + " 1 1 b" + std::to_string(i - 1) + " b" + std::to_string(i) + "\n";
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(text.c_str()), 0) << net.last_error();
  // No layer here has weights, so an empty memory reader is enough for load_model to succeed.
  ASSERT_EQ(net.load_model(nn::DataReaderFromMemory(nullptr, 0)), 0);
  EXPECT_EQ(net.layers().size(), static_cast<size_t>(n));
  EXPECT_EQ(net.find_blob_index_by_name(("b" + std::to_string(n - 1)).c_str()), n - 1);
  nn::Extractor ex = net.create_extractor();
  nn::Mat in(1);
  in[0] = 3.f;
  ASSERT_EQ(ex.input("b0", in), 0);
  nn::Mat out;
  ASSERT_EQ(ex.extract(("b" + std::to_string(n - 1)).c_str(), out), 0);
  // ReLU leaves a positive value unchanged, so 3 passes through the whole chain as 3.
  EXPECT_EQ(out[0], 3.f);
}

}  // namespace
