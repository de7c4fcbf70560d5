// Memory a network run frees is reused within the run and given back when it
// ends: an idle process keeps none of it.
#include <gtest/gtest.h>
#include <malloc.h>

#include "nn/net.h"

namespace {

size_t bytes_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(BlockReuse, NothingIsKeptAfterARun) {
  // Two 16 MB intermediates, each released inside the run.
  nn::Net net;
  ASSERT_EQ(net.load_param_mem("7767517\n4 4\n"
                               "Input data 0 1 in\n"
                               "BinaryOp twice 2 1 in in x 0=0\n"
                               "BinaryOp four 2 1 x x y 0=0\n"
                               "BinaryOp eight 2 1 y y out 0=0\n"),
            0);
  ASSERT_EQ(net.load_model(static_cast<const unsigned char*>(nullptr), 0), 0u);
  const size_t before = bytes_in_use();
  {
    nn::Mat in(1024, 1024, 4);
    in.fill(1.f);
    nn::Extractor ex = net.create_extractor();
    ASSERT_EQ(ex.input("in", in), 0);
    nn::Mat out;
    ASSERT_EQ(ex.extract("out", out), 0);
    EXPECT_EQ(out[12345], 8.f);
  }
  EXPECT_LT(bytes_in_use(), before + (size_t(1) << 20));
}

}  // namespace
