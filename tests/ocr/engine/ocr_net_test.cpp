// The engine's item loop: every item once, the first failure or exception
// reaching the caller, whether the items run side by side or not.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "ocr/engine/ocr_net.h"

namespace zenko {
namespace {

TEST(OcrNetItems, EveryItemOnceThenFailuresAndExceptionsReachTheCaller) {
  OcrNet net("TestNet", "TestNet");
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{37}}) {
    std::vector<std::atomic<int>> seen(n);
    EXPECT_TRUE(net.forEachItem(n, [&](std::size_t i) { return ++seen[i] > 0; })) << n;
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << n << " " << i;
  }
  EXPECT_FALSE(net.forEachItem(37, [](std::size_t i) { return i != 20; }));
  EXPECT_THROW(net.forEachItem(37,
                               [](std::size_t i) {
                                 if (i == 5) throw std::runtime_error("item 5");
                                 return true;
                               }),
               std::runtime_error);
}

}  // namespace
}  // namespace zenko
