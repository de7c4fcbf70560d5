#include "engine/upscale_driver_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenko {
namespace {

// The drivers read "-j load:proc:save"; for a CPU entry proc is its
// runner's thread count (tested with the drivers).
TEST(UpscaleDriverOptions, OnlyTheCpuGetsTheEnginesThreads) {
  const struct {
    std::vector<int> gpuIds;
    int threads;
    std::vector<std::string> items;
  } cases[] = {
      {{-1}, 7, {"zenkoserv", "-j", "1:7:2"}},
      {{-1}, 1, {"zenkoserv", "-j", "1:1:2"}},
      {{0}, 7, {}},
      {{-1}, 0, {}},
      {{-1, 0}, 7, {}},
  };
  for (const auto& c : cases) {
    const UpscaleDriverOptions options(c.gpuIds, c.threads);
    EXPECT_EQ(options.items(), c.items) << testing::PrintToString(c.gpuIds) << " " << c.threads;
    ASSERT_EQ(options.argc(), static_cast<int>(c.items.size()));
    for (int i = 0; i < options.argc(); ++i) EXPECT_EQ(options.argv()[i], c.items[i]);
    if (c.items.empty()) {
      EXPECT_EQ(options.argv(), nullptr);
    }
  }
}

}  // namespace
}  // namespace zenko
