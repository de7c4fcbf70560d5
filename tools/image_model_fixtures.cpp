#include "tools/image_model_fixtures.h"

#include <random>

#include <nlohmann/json.hpp>

#include "modelpack/model_pack_format.h"
#include "tools/model_pack_writer.h"

namespace zenko::tools {
namespace {

std::string weightBytes(const NetWriter& net) { return {net.model_bytes().begin(), net.model_bytes().end()}; }

void addConv3x3(NetWriter& w, const std::string& name, const std::string& bottom, const std::string& top, int in,
                int out, std::mt19937& rng) {
  const int count = in * out * 9;
  w.layer("Convolution", name, {bottom}, {top}, {{0, out}, {1, 3}, {4, 1}, {5, 1}, {6, count}});
  std::uniform_real_distribution<float> spread(-1.0f / in, 1.0f / in);
  std::vector<float> weights(static_cast<std::size_t>(count));
  for (float& v : weights) v = spread(rng);
  w.weights(weights);
  w.weights(std::vector<float>(static_cast<std::size_t>(out), 0.0f), WeightStorage::Raw);
}

}  // namespace

NetWriter planeMixNet(BlobNames blobs, const std::array<float, 9>& mix) {
  NetWriter w;
  w.layer("Input", blobs.input, {}, {blobs.input});
  w.layer("Convolution", "mix", {blobs.input}, {blobs.output}, {{0, 3}, {1, 1}, {5, 0}, {6, 9}});
  w.weights(std::vector<float>(mix.begin(), mix.end()));
  return w;
}

NetWriter identityNet(BlobNames blobs) { return planeMixNet(blobs, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }

NetWriter planeRotationNet(BlobNames blobs) { return planeMixNet(blobs, {0, 1, 0, 0, 0, 1, 1, 0, 0}); }

NetWriter halfScaleNet(BlobNames blobs) {
  NetWriter w;
  w.layer("Input", blobs.input, {}, {blobs.input});
  // Max pooling over a 1 x 1 window with stride 2, no padding.
  w.layer("Pooling", "half", {blobs.input}, {blobs.output}, {{0, 0}, {1, 1}, {2, 2}, {5, 1}});
  return w;
}

NetWriter realisticNet(BlobNames blobs, int width) {
  std::mt19937 rng(7);
  NetWriter w;
  w.layer("Input", blobs.input, {}, {blobs.input});
  addConv3x3(w, "conv0", blobs.input, "c0", 3, width, rng);
  w.layer("ReLU", "relu0", {"c0"}, {"r0"});
  addConv3x3(w, "conv1", "r0", "c1", width, width, rng);
  w.layer("ReLU", "relu1", {"c1"}, {"r1"});
  addConv3x3(w, "conv2", "r1", "c2", width, 3, rng);
  w.layer("TanH", "tanh", {"c2"}, {blobs.output});
  return w;
}

bool writeImageModelPack(const std::filesystem::path& path, const NetWriter& net, bool scrambled) {
  ModelPackWriter pack;
  pack.add(kParamEntry, net.param_text(), false).add(kWeightsEntry, weightBytes(net), scrambled);
  return pack.save(path);
}

bool writeStylePack(const std::filesystem::path& path, const std::vector<StyleFixture>& styles, bool scrambled,
                    int count) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < styles.size(); ++i) {
    list.push_back(
        {{"name", "style" + std::to_string(i)}, {"uniqueid", styles[i].uniqueid}, {"binidx", i}, {"paridx", i}});
  }
  const int listed = count >= 0 ? count : static_cast<int>(styles.size());
  ModelPackWriter pack;
  // The list is read only from an entry held in memory: a scrambled one.
  pack.add(kJsonEntry, nlohmann::json{{"count", listed}, {"list", list}}.dump(), true);
  for (const StyleFixture& style : styles) {
    pack.add(kWeightsEntry, weightBytes(style.net), scrambled).add(kParamEntry, style.net.param_text(), false);
  }
  return pack.save(path);
}

}  // namespace zenko::tools
