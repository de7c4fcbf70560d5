// Memory a network run frees is reused within the run and given back when it
// ends: an idle process keeps none of it, and a run's peak holds no freed
// block that fits nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "nn/net.h"

namespace {

// Resident and peak resident memory of this process, in bytes.
size_t status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(key.size())) * 1024;
  return 0;
}
size_t resident() { return status_bytes("VmRSS:"); }
size_t peak() { return status_bytes("VmHWM:"); }

// Starts a new peak at the present resident size.
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// The sanitizer runtime's shadow memory and quarantine of freed memory make
// resident sizes say nothing about ours.
#ifdef __SANITIZE_ADDRESS__
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "resident memory includes the sanitizer runtime's"
#else
#define SKIP_WHEN_SANITIZED()
#endif

constexpr size_t kMB = size_t(1) << 20;

void run(const char* param, int w, int h, int c, float expected) {
  nn::Net net;
  ASSERT_EQ(net.load_param_mem(param), 0);
  ASSERT_EQ(net.load_model(static_cast<const unsigned char*>(nullptr), 0), 0u);
  nn::Mat in(w, h, c);
  in.fill(1.f);
  nn::Extractor ex = net.create_extractor();
  ASSERT_EQ(ex.input("in", in), 0);
  nn::Mat out;
  ASSERT_EQ(ex.extract("out", out), 0);
  EXPECT_EQ(out[12345], expected);
}

TEST(BlockReuse, NothingIsKeptAfterARun) {
  SKIP_WHEN_SANITIZED();
  // Two 16 MB intermediates, each released inside the run.
  const char* param =
      "7767517\n4 4\n"
      "Input data 0 1 in\n"
      "BinaryOp twice 2 1 in in x 0=0\n"
      "BinaryOp four 2 1 x x y 0=0\n"
      "BinaryOp eight 2 1 y y out 0=0\n";
  run(param, 128, 128, 4, 8.f);  // the runtime's own first-use memory, no large block
  const size_t before = resident();
  run(param, 1024, 1024, 4, 8.f);
  EXPECT_LT(resident(), before + 2 * kMB);
}

TEST(BlockReuse, APeakHoldsNoFreedBlockThatFitsNothing) {
  SKIP_WHEN_SANITIZED();
  // A 16 MB input, a 16 MB sum freed after a 4 MB pooling, a 64 MB resize
  // and its 64 MB sum: live at the end are the input, the resize and the sum
  // (144 MB); the freed sum and pooling (20 MB) fit neither of the last two.
  const char* param =
      "7767517\n5 5\n"
      "Input data 0 1 in\n"
      "BinaryOp twice 2 1 in in x 0=0\n"
      "Pooling half 1 1 x p 0=0 1=2 2=2\n"
      "Interp grow 1 1 p g 0=1 1=4.0 2=4.0\n"
      "BinaryOp again 2 1 g g out 0=0\n";
  ASSERT_TRUE(reset_peak());
  const size_t before = resident();
  run(param, 1024, 1024, 4, 4.f);
  EXPECT_LT(peak(), before + 152 * kMB);
}

}  // namespace
