#pragma once
// What ImgHash loads from its model pack: the network, its input settings and
// the three pack entries, kept open for the network's life.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/modelpack/model_pack_reader.h"
#include "engine/modelpack/quorix_model_data.h"
#include "nn/net.h"

namespace zenko {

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
  // memory) and give "mean_vals", "norm_vals", "size", "input" and
  // "output". Prints only "Failed to load model parameters!" and "Failed to
  // load model weights!", on the standard error stream.
  bool load(const std::filesystem::path& packPath, int gpu);

 private:
  bool readConfig();
};

}  // namespace zenko
