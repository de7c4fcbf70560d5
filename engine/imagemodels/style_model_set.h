#pragma once
// The styles of a style-model pack: its first JSON entry lists them, each a
// network of its own param and weights entries with input blob "in0" and
// output blob "out0", taking and giving the planes in B, G, R order.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "modelpack/model_pack_reader.h"
#include "modelpack/quorix_model_data.h"
#include "modelpack/style_list.h"
#include "nn/net.h"

namespace zenko {

// Styles one set loads, at most (the first "count" of the list).
inline constexpr std::size_t kMaxStyles = 64;
// Weights the set's networks load together, at most: styles naming the same
// param and weights entries share one network, and each network counts once,
// by the size of its weights entry.
inline constexpr std::uint64_t kMaxStyleWeightBytes = std::uint64_t{512} << 20;

class StyleModelSet {
 public:
  // Loads every style of the first "count" of the list, on the Vulkan device
  // `gpu` when it is 0 or more; styles that name the same entries share
  // their network and their open entries. False, silently, when the pack,
  // its list, an entry or a network cannot be loaded, and, before anything
  // is loaded, for more than kMaxStyles styles or networks whose weights
  // come to more than kMaxStyleWeightBytes; a "count" of 0 or less loads a
  // set without styles.
  bool load(const std::filesystem::path& packPath, int gpu);
  // Runs the first style whose "uniqueid" is `styleId` (see
  // runSquareImageNet), then clears its network and loads it afresh. False
  // when not loaded, no style matches, or the run or the reload fails.
  bool run(const cv::Mat& in, cv::Mat* out, int styleId, int threads, bool swapRB);

 private:
  bool weightsWithinBudget(std::size_t count) const;

  std::vector<std::shared_ptr<nn::Net>> nets_;
  ModelPackReader reader_;
  std::vector<std::shared_ptr<QuorixModelData>> weightsEntries_;
  std::vector<std::shared_ptr<QuorixModelData>> paramEntries_;
  StyleList styles_;
  bool loaded_ = false;
  std::mutex lock_;
};

}  // namespace zenko
