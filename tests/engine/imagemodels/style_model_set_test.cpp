// The style set's bounds and what its styles share, on the CPU.
#include "engine/imagemodels/style_model_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"
#include "tools/image_model_fixtures.h"
#include "tools/model_pack_writer.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using tools::kStyleModelBlobs;

constexpr int kCpu = -1;

int openDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class StyleModelSetTest : public ::testing::Test {
 protected:
  // A style pack of `params` copies of `net`'s param entry and one weights
  // entry, `net`'s weights padded with zeros to `weightsSize` bytes. Style i
  // has uniqueid i + 1 and names the entries styles[i] = (paridx, binidx);
  // "count" is the number of styles unless given.
  fs::path pack(const tools::NetWriter& net, const std::vector<std::pair<int, int>>& styles, int params = 1,
                std::size_t weightsSize = 0, int count = -1) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < styles.size(); ++i) {
      list.push_back({{"name", "style" + std::to_string(i)},
                      {"uniqueid", i + 1},
                      {"paridx", styles[i].first},
                      {"binidx", styles[i].second}});
    }
    std::string weights(net.model_bytes().begin(), net.model_bytes().end());
    if (weights.size() < weightsSize) weights.resize(weightsSize, '\0');
    tools::ModelPackWriter writer;
    const int listed = count >= 0 ? count : static_cast<int>(styles.size());
    writer.add(kJsonEntry, nlohmann::json{{"count", listed}, {"list", list}}.dump(), true);
    writer.add(kWeightsEntry, std::move(weights), false);
    for (int i = 0; i < params; ++i) writer.add(kParamEntry, net.param_text(), false);
    const fs::path path = dir_ / ("styles" + std::to_string(++packs_) + ".pack");
    EXPECT_TRUE(writer.save(path));
    return path;
  }

  test::TempDir dir_;
  int packs_ = 0;
};

TEST_F(StyleModelSetTest, StylesNamingTheSameEntriesShareOneNetworkAndItsFiles) {
  // About 5 MiB of weights: one network of them, not one per style.
  const tools::NetWriter heavy = tools::realisticNet(kStyleModelBlobs, 384);
  const fs::path path = pack(heavy, std::vector<std::pair<int, int>>(kMaxStyles, {0, 0}));
  const int descriptors = openDescriptors();
  const test::PeakMemory memory;
  StyleModelSet styles;
  ASSERT_TRUE(styles.load(path, kCpu));
  // The shared weights and param entries each hold one file.
  EXPECT_LE(openDescriptors() - descriptors, 2);
  EXPECT_LT(memory.growthBytes(), 64ll << 20);

  // A shared network runs for every style that names it, reloaded after each.
  const fs::path identity = pack(tools::identityNet(kStyleModelBlobs), {{0, 0}, {0, 0}});
  StyleModelSet pair;
  ASSERT_TRUE(pair.load(identity, kCpu));
  cv::Mat picture(64, 64, CV_8UC3);
  cv::randu(picture, 0, 256);
  cv::Mat first, second;
  ASSERT_TRUE(pair.run(picture, &first, 1, 1, false));
  ASSERT_TRUE(pair.run(picture, &second, 2, 1, false));
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
}

TEST_F(StyleModelSetTest, ListsBeyondTheBoundsAreRefusedBeforeAnythingLoads) {
  const tools::NetWriter identity = tools::identityNet(kStyleModelBlobs);
  std::vector<std::pair<int, int>> distinct;
  for (int i = 0; i < static_cast<int>(kMaxStyles); ++i) distinct.emplace_back(i, 0);
  // Every network loads its own copy of the weights it names.
  const std::size_t share = kMaxStyleWeightBytes / (kMaxStyles - 4);

  const struct {
    const char* what;
    fs::path pack;
    bool loads;
  } cases[] = {
      {"the bound", pack(identity, std::vector<std::pair<int, int>>(kMaxStyles, {0, 0})), true},
      {"one style more", pack(identity, std::vector<std::pair<int, int>>(kMaxStyles + 1, {0, 0})), false},
      {"a longer list, counted to the bound",
       pack(identity, std::vector<std::pair<int, int>>(kMaxStyles + 100, {0, 0}), 1, 0, kMaxStyles), true},
      {"networks of too many weights", pack(identity, distinct, kMaxStyles, share), false},
      {"the same weights, one network", pack(identity, std::vector<std::pair<int, int>>(kMaxStyles, {0, 0}), 1, share),
       true},
  };
  for (const auto& c : cases) {
    const int descriptors = openDescriptors();
    const test::PeakMemory memory;
    StyleModelSet styles;
    EXPECT_EQ(styles.load(c.pack, kCpu), c.loads) << c.what;
    EXPECT_LE(openDescriptors() - descriptors, 2) << c.what;
    EXPECT_LT(memory.growthBytes(), 64ll << 20) << c.what;
  }
}

}  // namespace
}  // namespace zenko
