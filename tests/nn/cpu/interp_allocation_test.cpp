// Interp when the memory for its per-thread rows cannot be had: the layer
// fails and the process goes on. This program's operator new fails every
// allocation of at least gFailFrom bytes (a program of its own, so that no
// other test runs under it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "nn/mat.h"
#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"

namespace {
std::atomic<std::size_t> gFailFrom{SIZE_MAX};
}  // namespace

void* operator new(std::size_t size) {
  if (size >= gFailFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace zenko {
namespace {

TEST(InterpAllocationTest, RowsThatCannotBeAllocatedFailTheLayer) {
  // Bicubic (four taps) over blocks of four lanes: a thread's rows take 4 x 4
  // floats an output column (64 bytes), the taps 32 and the output 32, and
  // the output is not made by operator new.
  constexpr int kOutW = 1 << 16;
  nn::ParamDict bicubic;
  bicubic.set(0, 3), bicubic.set(3, 2), bicubic.set(4, kOutW);
  nn::Mat in;
  in.create(8, 2, 1, 16u, 4);
  in.fill(1.f);
  for (const bool starved : {true, false}) {
    SCOPED_TRACE(starved ? "no room for the rows" : "room");
    std::vector<nn::Mat> out;
    gFailFrom = starved ? std::size_t{48} * kOutW : SIZE_MAX;
    const int result = test::run_layer("Interp", bicubic, {}, {in}, out);
    gFailFrom = SIZE_MAX;
    EXPECT_EQ(result, starved ? -100 : 0);
    if (!starved) EXPECT_EQ(out[0].w, kOutW);
  }
}

}  // namespace
}  // namespace zenko
