#pragma once
// What ImgHash loads from its model pack: the network, its input settings and
// the three pack entries, kept open for the network's life.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "modelpack/model_pack_reader.h"
#include "modelpack/quorix_model_data.h"
#include "nn/net.h"

namespace zenko {

// The largest side of the network input ("size"). Feature networks take a
// few hundred pixels; every feature costs the picture resized to the input
// and its float planes (at 2048 x 2048, 12 MiB and 48 MiB) besides the
// network's own work, which grows with the input's area.
inline constexpr int kMaxInputSide = 2048;

struct ImgHashModel {
  ModelPackReader reader;
  nn::Net net;
  nlohmann::json config;
  float mean[3] = {};
  float norm[3] = {};
  int width = 0;
  int height = 0;
  std::string inputName;
  std::string outputName;
  std::shared_ptr<QuorixModelData> weights;
  std::shared_ptr<QuorixModelData> param;
  std::shared_ptr<QuorixModelData> json;

  // Weights, param and JSON entry 0 of the pack; the network on Vulkan device
  // `gpu` when it is 0 or more. The JSON entry must be scrambled (held in
  // memory) and give "mean_vals", "norm_vals", "size" (sides from 1 to
  // kMaxInputSide, truncated), "input" and "output". Prints only "Failed to
  // load model parameters!", "Failed to load model weights!" and, for a
  // side beyond the bound, "Model input size W x H is beyond 2048 x 2048",
  // on the standard error stream.
  bool load(const std::filesystem::path& packPath, int gpu);

 private:
  bool readConfig();
};

}  // namespace zenko
