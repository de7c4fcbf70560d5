#include "tools/nn_random_weights.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tools/nn_fixture_writer.h"

namespace zenko::tools {

namespace {

// The integer parameters of one layer line (arrays and floats are not needed here).
std::map<int, long> int_params(const std::vector<std::string>& tokens, size_t first) {
  std::map<int, long> params;
  for (size_t i = first; i < tokens.size(); i++) {
    const size_t eq = tokens[i].find('=');
    if (eq == std::string::npos) continue;
    const long id = std::strtol(tokens[i].c_str(), nullptr, 10);
    if (id >= 0) params[static_cast<int>(id)] = std::strtol(tokens[i].c_str() + eq + 1, nullptr, 10);
  }
  return params;
}

long param(const std::map<int, long>& params, int id, long def) {
  auto it = params.find(id);
  return it == params.end() ? def : it->second;
}

// Layers that read weights and that this writer does not know.
const std::set<std::string> kUnknownWeights = {"Scale",      "Bias",      "PReLU",        "LSTM",
                                               "GRU",        "Normalize", "InstanceNorm", "GroupNorm",
                                               "MemoryData", "Padding",   "Gemm",         "Embed"};

// Uniform values drawn in turn from one seeded generator.
class UniformValues {
 public:
  explicit UniformValues(unsigned seed) : rng_(seed) {}
  std::vector<float> operator()(long n, float lo, float hi) {
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = dist(rng_);
    return v;
  }

 private:
  std::mt19937 rng_;
};

bool is_product(const std::string& type) {
  return type.rfind("Convolution", 0) == 0 || type.rfind("Deconvolution", 0) == 0 || type == "InnerProduct";
}

// A convolution's or inner product's weights and bias; false without sizes
// or with int8 scales.
bool product_weights(const std::string& type, const std::map<int, long>& p, UniformValues& uniform, NetWriter& writer) {
  const bool ip = type == "InnerProduct";
  const long outputs = param(p, 0, 0), size = param(p, ip ? 2 : 6, 0), bias = param(p, ip ? 1 : 5, 0);
  if (outputs <= 0 || size <= 0 || size % outputs != 0 || param(p, 8, 0) != 0) return false;
  // Unit variance through the layer: uniform with variance 1 / fan-in.
  const float limit = std::sqrt(3.f / static_cast<float>(size / outputs));
  writer.weights(uniform(size, -limit, limit));
  if (bias) writer.weights(uniform(outputs, -0.1f, 0.1f), WeightStorage::Raw);
  return true;
}

// The weights of one layer, if its type reads any; false (and why) when
// they cannot be made.
bool layer_weights(const std::string& type, const std::map<int, long>& p, UniformValues& uniform, NetWriter& writer,
                   std::string& error) {
  if (is_product(type)) {
    if (!product_weights(type, p, uniform, writer)) return error = type + " without sizes, or with int8 scales", false;
  } else if (type == "BatchNorm") {
    const long channels = param(p, 0, 0);
    writer.weights(uniform(channels, 0.5f, 1.5f), WeightStorage::Raw);   // slope
    writer.weights(uniform(channels, -0.1f, 0.1f), WeightStorage::Raw);  // mean
    writer.weights(uniform(channels, 0.5f, 1.5f), WeightStorage::Raw);   // variance
    writer.weights(uniform(channels, -0.1f, 0.1f), WeightStorage::Raw);  // bias
  } else if (type == "LayerNorm") {
    if (param(p, 2, 1)) {
      const long size = param(p, 0, 0);
      writer.weights(uniform(size, 0.9f, 1.1f), WeightStorage::Raw);   // gamma
      writer.weights(uniform(size, -0.1f, 0.1f), WeightStorage::Raw);  // beta
    }
  } else if (kUnknownWeights.count(type)) {
    return error = "no weights known for " + type, false;
  }
  return true;
}

}  // namespace

bool random_weights(const std::string& param_text, unsigned seed, std::vector<unsigned char>& bin, std::string& error) {
  UniformValues uniform(seed);
  NetWriter writer;
  std::istringstream lines(param_text);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    if (number <= 2) continue;  // magic, then the layer and blob counts
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string t; words >> t;) tokens.push_back(t);
    if (tokens.size() < 4) continue;
    const size_t first =
        4 + std::strtoul(tokens[2].c_str(), nullptr, 10) + std::strtoul(tokens[3].c_str(), nullptr, 10);
    std::string what;
    if (!layer_weights(tokens[0], int_params(tokens, first), uniform, writer, what)) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
  }
  bin = writer.model_bytes();
  return true;
}

}  // namespace zenko::tools
