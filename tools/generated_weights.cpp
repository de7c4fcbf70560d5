#include "tools/generated_weights.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "nn/net.h"
#include "tools/nn_fixture_writer.h"

namespace zenko::tools {

namespace {

// The value of "0=" (num_output for the weighted layers) on each layer line, in order.
std::vector<int> firstParams(const std::filesystem::path& param) {
  std::ifstream in(param);
  std::vector<int> values;
  std::string line;
  for (int header = 0; header < 2 && std::getline(in, line);) header += line.find_first_not_of(" \t\r") != std::string::npos;
  while (std::getline(in, line)) {
    std::istringstream tokens(line);
    std::string token;
    int value = 0;
    bool any = false;
    while (tokens >> token) {
      any = true;
      if (token.rfind("0=", 0) == 0) value = std::atoi(token.c_str() + 2);
    }
    if (any) values.push_back(value);
  }
  return values;
}

bool isWeighted(const std::string& type) {
  return type == "Convolution" || type == "ConvolutionDepthWise" || type == "Deconvolution" ||
         type == "DeconvolutionDepthWise" || type == "InnerProduct";
}

bool isNormalisation(const std::string& type) {
  return type == "BatchNorm" || type == "LayerNorm" || type == "InstanceNorm" || type == "GroupNorm" ||
         type == "Scale";
}

// Hands every request a generated blob and appends it to the writer as stored.
class GeneratingModelBin : public nn::ModelBin {
 public:
  GeneratingModelBin(std::mt19937& rng, NetWriter& writer) : rng_(rng), writer_(writer) {}

  void startLayer(const std::string& type, int numOutput) {
    type_ = type;
    numOutput_ = numOutput;
    blob_ = 0;
  }

  nn::Mat load(int w, int type) const override {
    if (w <= 0 || (type != 0 && type != 1)) return nn::Mat();
    float centre = 0.f, spread = 0.1f;
    if (isWeighted(type_) && blob_ == 0 && numOutput_ > 0) {
      spread = std::sqrt(3.f * static_cast<float>(numOutput_) / static_cast<float>(w));
    } else if (isNormalisation(type_) && blob_ % 2 == 0) {
      centre = 1.f;  // scales and variances
    } else if (type_ == "LSTM" || type_ == "GRU") {
      spread = numOutput_ > 0 ? 1.f / std::sqrt(static_cast<float>(numOutput_)) : 0.1f;
    }
    std::uniform_real_distribution<float> dist(centre - spread, centre + spread);
    std::vector<float> values(static_cast<size_t>(w));
    for (float& v : values) v = dist(rng_);
    writer_.weights(values, type == 0 ? WeightStorage::Float32 : WeightStorage::Raw);
    ++blob_;
    nn::Mat m(w);
    std::copy(values.begin(), values.end(), static_cast<float*>(m.data));
    return m;
  }
  using nn::ModelBin::load;

 private:
  std::mt19937& rng_;
  NetWriter& writer_;
  std::string type_;
  int numOutput_ = 0;
  mutable int blob_ = 0;
};

}  // namespace

bool writeGeneratedWeights(const std::filesystem::path& param, const std::filesystem::path& bin, unsigned seed,
                           std::string& error) {
  nn::Net net;
  if (net.load_param(param.string().c_str()) != 0) {
    error = net.last_error();
    return false;
  }
  const std::vector<int> numOutputs = firstParams(param);
  if (numOutputs.size() != net.layers().size()) {
    error = "layer lines and layers differ in number";
    return false;
  }
  std::mt19937 rng(seed);
  NetWriter writer;
  GeneratingModelBin mb(rng, writer);
  for (size_t i = 0; i < net.layers().size(); ++i) {
    nn::Layer& layer = *net.layers()[i];
    mb.startLayer(layer.type, numOutputs[i]);
    if (layer.load_model(mb) != 0) {
      error = "layer " + layer.name + " refuses generated weights";
      return false;
    }
  }
  std::ofstream out(bin, std::ios::binary | std::ios::trunc);
  const std::vector<unsigned char>& bytes = writer.model_bytes();
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) error = "cannot write " + bin.string();
  return out.good();
}

}  // namespace zenko::tools
