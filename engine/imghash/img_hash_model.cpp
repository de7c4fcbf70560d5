#include "engine/imghash/img_hash_model.h"

#include <cstdio>

#include "modelpack/json_member.h"
#include "modelpack/model_pack_format.h"
#include "modelpack/pack_net_loading.h"

namespace zenko {

using nlohmann::json;

namespace {

// A side of the input size at most kMaxInputSide, truncated; 0 (refused)
// below 1.
int inputSide(double side) { return side >= 1 ? static_cast<int>(side) : 0; }

}  // namespace

bool ImgHashModel::load(const std::filesystem::path& packPath, int gpu) {
  if (!reader.open(packPath)) return false;
  weights = reader.openEntry(kWeightsEntry, 0);
  param = reader.openEntry(kParamEntry, 0);
  json = reader.openEntry(kJsonEntry, 0);
  if (!weights || !param || !json) return false;

  net.opt.use_vulkan_compute = gpu >= 0;
  if (gpu >= 0) net.set_vulkan_device(gpu);
  if (!loadParamEntry(net, param)) {
    std::fprintf(stderr, "Failed to load model parameters!\n");
    return false;
  }
  if (!loadWeightsEntry(net, weights)) {
    std::fprintf(stderr, "Failed to load model weights!\n");
    return false;
  }
  return json->inMemory() && readConfig();
}

bool ImgHashModel::readConfig() {
  try {
    config = parsePackJson(std::string_view(json->data(), static_cast<std::size_t>(json->size())));
    const auto& means = config.at("mean_vals");
    const auto& norms = config.at("norm_vals");
    for (int c = 0; c < 3; ++c) {
      mean[c] = means.at(c).get<float>();
      norm[c] = norms.at(c).get<float>();
    }
    const auto& size = config.at("size");
    const double sides[2] = {size.at(0).get<double>(), size.at(1).get<double>()};
    if (sides[0] >= kMaxInputSide + 1 || sides[1] >= kMaxInputSide + 1) {
      std::fprintf(stderr, "Model input size %g x %g is beyond %d x %d\n", sides[0], sides[1], kMaxInputSide,
                   kMaxInputSide);
      return false;
    }
    width = inputSide(sides[0]);
    height = inputSide(sides[1]);
    inputName = config.at("input").get<std::string>();
    outputName = config.at("output").get<std::string>();
  } catch (const json::exception&) {
    return false;
  }
  return width > 0 && height > 0;
}

}  // namespace zenko
