// Extractors: lazy evaluation, feeding any blob, light mode, several at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nn/net.h"

namespace {

// Counts forward_inplace calls across every layer and thread; SetUp zeroes it before each test.
std::atomic<int> g_runs{0};

// Adds one to every element and counts its runs.
class CountingAddOne : public nn::Layer {
 public:
  CountingAddOne() {
    one_blob_only = true;
    support_inplace = true;
  }
  int forward_inplace(nn::Mat& m, const nn::Option&) const override {
    g_runs++;
    for (size_t i = 0; i < m.total(); i++) m[i] += 1.f;
    return 0;
  }
};

nn::Layer* create_counting() { return new CountingAddOne(); }

class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The type must be registered before the description naming it is parsed.
    nn::register_layer("CountingAddOne", create_counting);
    // A and B are chained on one branch of the split and C sits on the other, so b needs two runs
    // and c one. That makes 5 layers and 6 blobs.
    const char* param =
        "7767517\n"
        "5 6\n"
        "Input data 0 1 in\n"
        "Split split 1 2 in in_a in_c\n"
        "CountingAddOne A 1 1 in_a a\n"
        "CountingAddOne B 1 1 a b\n"
        "CountingAddOne C 1 1 in_c c\n";
    ASSERT_EQ(net_.load_param_mem(param), 0);
    // load_model reports bytes consumed, which is 0 here because these layers carry no weights.
    ASSERT_EQ(net_.load_model(reinterpret_cast<const unsigned char*>(""), 0), 0u);  // no weights
    g_runs = 0;
  }

  static nn::Mat filled(float v) {
    nn::Mat m(4, 3, 2);
    m.fill(v);
    return m;
  }

  nn::Net net_;
};

TEST_F(ExtractorTest, RunsOnlyWhatTheBlobNeeds) {
  nn::Extractor ex = net_.create_extractor();
  nn::Mat in = filled(1.f);
  ASSERT_EQ(ex.input("in", in), 0);
  nn::Mat a, b;
  ASSERT_EQ(ex.extract("a", a), 0);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(a[0], 2.f);
  ASSERT_EQ(ex.extract("b", b), 0);
  // The extractor kept a, so only B ran.
  EXPECT_EQ(g_runs, 2);  // a was kept: only B ran
  EXPECT_EQ(b[0], 3.f);
  EXPECT_EQ(in[0], 1.f);  // in-place layers never touch the caller's input
  EXPECT_EQ(a[0], 2.f);   // nor a blob already handed out
}

TEST_F(ExtractorTest, FedIntermediateBlobReplacesItsProducer) {
  nn::Extractor ex = net_.create_extractor();
  // Feeding a directly skips A.
  ASSERT_EQ(ex.input("a", filled(10.f)), 0);
  nn::Mat b;
  ASSERT_EQ(ex.extract("b", b), 0);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(b[0], 11.f);
  nn::Mat c;
  EXPECT_NE(ex.extract("c", c), 0);  // needs the network input, which was never fed
}

TEST_F(ExtractorTest, LightModeAndFullModeAgree) {
  for (bool light : {true, false}) {
    nn::Extractor ex = net_.create_extractor();
    ex.set_light_mode(light);
    // Index 0 is the input blob: b is 0 + 2 and c is 0 + 1.
    ASSERT_EQ(ex.input(0, filled(0.f)), 0);
    nn::Mat b, c;
    ASSERT_EQ(ex.extract("b", b), 0);
    ASSERT_EQ(ex.extract("c", c), 0);
    EXPECT_EQ(b[5], 2.f);
    EXPECT_EQ(c[5], 1.f);
  }
  nn::Extractor ex = net_.create_extractor();
  nn::Mat none;
  EXPECT_NE(ex.extract("nope", none), 0);
  // There is no blob 99.
  EXPECT_NE(ex.input(99, filled(0.f)), 0);
}

TEST_F(ExtractorTest, SeveralExtractorsRunAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++) {
        nn::Extractor ex = net_.create_extractor();
        ex.set_num_threads(1);
        ex.input("in", filled(static_cast<float>(t)));
        nn::Mat b;
        if (ex.extract("b", b) != 0 || b[0] != t + 2.f) wrong++;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
