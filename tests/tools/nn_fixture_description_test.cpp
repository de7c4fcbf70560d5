#include <gtest/gtest.h>

#include "nn/net.h"
#include "tools/nn_fixture_writer.h"

namespace {

TEST(NnFixtureDescriptionTest, DescribedNetworkLoadsAndRuns) {
  const char* text =
      "# doubles the input, then halves it again through a float16 weight\n"
      "layer Input data - in\n"
      "layer Convolution conv in mid 0=1 1=1 5=1 6=1\n"
      "weights float16 2.0\n"
      "weights raw fill 1 0.5\n"
      "layer BinaryOp half mid out 0=2 1=1 2=0.5\n";
  zenko::tools::NetWriter writer;
  std::string error;
  ASSERT_TRUE(zenko::tools::parse_net_description(text, writer, error)) << error;
  EXPECT_NE(writer.param_text().find("BinaryOp half 1 1 mid out 0=2 1=1 2=0.5"), std::string::npos);
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(writer.param_text().c_str()), 0);
  ASSERT_EQ(net.load_model(writer.model_bytes().data(), writer.model_bytes().size()), writer.model_bytes().size());
  nn::Mat in(2, 1, 1);
  in[0] = 3.f, in[1] = -1.f;
  nn::Extractor ex = net.create_extractor();
  ex.input("in", in);
  nn::Mat out;
  ASSERT_EQ(ex.extract("out", out), 0);
  EXPECT_FLOAT_EQ(out[0], (3.f * 2.f + 0.5f) * 0.5f);
  EXPECT_FLOAT_EQ(out[1], (-1.f * 2.f + 0.5f) * 0.5f);
}

TEST(NnFixtureDescriptionTest, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {{"layer Input data\n", "line 1"},
               {"layer Input data - in\nweights bf17 1.0\n", "line 2: unknown weight storage"},
               {"layer ReLU r a b 0=x\n", "bad parameter 0=x"},
               {"\n\nfrobnicate\n", "line 3: unknown statement"},
               {"weights raw\n", "no weight values"}};
  for (const auto& c : cases) {
    zenko::tools::NetWriter writer;
    std::string error;
    EXPECT_FALSE(zenko::tools::parse_net_description(c.text, writer, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
