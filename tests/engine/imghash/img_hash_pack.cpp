#include "tests/engine/imghash/img_hash_pack.h"

#include <gtest/gtest.h>

#include "modelpack/model_pack_format.h"
#include "tools/model_pack_writer.h"

namespace zenko::test {

std::filesystem::path ourPack() { return std::filesystem::path(ZENKO_BINARY_DIR) / "engine/imghash/imghash.pack"; }

tools::NetWriter echoNet(int outputs, std::vector<int> reshapeTo) {
  constexpr int inputs = kEchoWidth * kEchoHeight * 3;
  std::vector<float> weights(static_cast<size_t>(outputs) * inputs, 0.0f);
  for (int i = 0; i < inputs && i < outputs; ++i) weights[static_cast<size_t>(i) * inputs + i] = 1.0f;
  tools::NetWriter net;
  net.layer("Input", "in", {}, {"in"}, {{0, kEchoWidth}, {1, kEchoHeight}, {2, 3}});
  const std::string echoed = reshapeTo.empty() ? "out" : "flat";
  net.layer("InnerProduct", "echo", {"in"}, {echoed}, {{0, outputs}, {1, 0}, {2, outputs * inputs}});
  net.weights(weights);
  if (!reshapeTo.empty()) {
    net.layer("Reshape", "shape", {"flat"}, {"out"}, {{0, reshapeTo[0]}, {1, reshapeTo[1]}, {2, reshapeTo[2]}});
  }
  return net;
}

nlohmann::json echoIndex() {
  return {{"mean_vals", {10, 20, 30}},
          {"norm_vals", {0.5, 0.25, 2}},
          {"size", {kEchoWidth, kEchoHeight}},
          {"input", "in"},
          {"output", "out"}};
}

void writeFeaturePack(const std::filesystem::path& path, const tools::NetWriter& net, const nlohmann::json& index,
                      PackStorage storage) {
  const auto& bin = net.model_bytes();
  tools::ModelPackWriter writer;
  writer.add(kJsonEntry, index.dump(), storage.scrambledJson)
      .add(kParamEntry, net.param_text(), false)
      .add(kWeightsEntry, std::string(bin.begin(), bin.end()), storage.scrambledWeights);
  ASSERT_TRUE(writer.save(path)) << path;
}

}  // namespace zenko::test
