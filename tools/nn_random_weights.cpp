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

}  // namespace

bool random_weights(const std::string& param_text, unsigned seed, std::vector<unsigned char>& bin, std::string& error) {
  // Layers that read weights and that this writer does not know.
  static const std::set<std::string> unknown = {"Scale", "Bias", "PReLU", "LSTM", "GRU", "Normalize", "InstanceNorm",
                                                "GroupNorm", "MemoryData", "Padding", "Gemm", "Embed"};
  std::mt19937 rng(seed);
  auto uniform = [&rng](long n, float lo, float hi) {
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = dist(rng);
    return v;
  };
  NetWriter writer;
  std::istringstream lines(param_text);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    if (number <= 2) continue;  // magic, then the layer and blob counts
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string t; words >> t;) tokens.push_back(t);
    if (tokens.size() < 4) continue;
    const std::string& type = tokens[0];
    const size_t first = 4 + std::strtoul(tokens[2].c_str(), nullptr, 10) + std::strtoul(tokens[3].c_str(), nullptr, 10);
    const std::map<int, long> p = int_params(tokens, first);
    if (type.rfind("Convolution", 0) == 0 || type.rfind("Deconvolution", 0) == 0 || type == "InnerProduct") {
      const bool ip = type == "InnerProduct";
      const long outputs = param(p, 0, 0), size = param(p, ip ? 2 : 6, 0), bias = param(p, ip ? 1 : 5, 0);
      if (outputs <= 0 || size <= 0 || size % outputs != 0 || param(p, 8, 0) != 0) {
        error = "line " + std::to_string(number) + ": " + type + " without sizes, or with int8 scales";
        return false;
      }
      // Unit variance through the layer: uniform with variance 1 / fan-in.
      const float limit = std::sqrt(3.f / static_cast<float>(size / outputs));
      writer.weights(uniform(size, -limit, limit));
      if (bias) writer.weights(uniform(outputs, -0.1f, 0.1f), WeightStorage::Raw);
    } else if (type == "BatchNorm") {
      const long channels = param(p, 0, 0);
      writer.weights(uniform(channels, 0.5f, 1.5f), WeightStorage::Raw);   // slope
      writer.weights(uniform(channels, -0.1f, 0.1f), WeightStorage::Raw);  // mean
      writer.weights(uniform(channels, 0.5f, 1.5f), WeightStorage::Raw);   // variance
      writer.weights(uniform(channels, -0.1f, 0.1f), WeightStorage::Raw);  // bias
    } else if (type == "LayerNorm") {
      if (param(p, 2, 1)) {
        const long size = param(p, 0, 0);
        writer.weights(uniform(size, 0.9f, 1.1f), WeightStorage::Raw);    // gamma
        writer.weights(uniform(size, -0.1f, 0.1f), WeightStorage::Raw);  // beta
      }
    } else if (unknown.count(type)) {
      error = "line " + std::to_string(number) + ": no weights known for " + type;
      return false;
    }
  }
  bin = writer.model_bytes();
  return true;
}

}  // namespace zenko::tools
