#pragma once
// Writes small networks as .param text and .bin weights, so tests can build
// networks with known outputs. Layers and weights are added in file order.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace zenko::tools {

// How a weight blob is stored in the .bin file.
enum class WeightStorage {
  Raw,        // float32 without a tag (what layers read as plain floats: biases, BN data)
  Float32,    // tag 0, then float32
  Float16,    // the half-precision tag, then float16 (padded to 4 bytes)
  Int8,       // the int8 tag, then one signed byte per value (padded to 4 bytes)
  Quantized,  // a 256-entry float table, then one index byte per value (padded to 4 bytes)
};

struct LayerParam {
  int id;
  std::variant<int, float, std::vector<int>, std::vector<float>> value;
};

class NetWriter {
 public:
  NetWriter& layer(const std::string& type, const std::string& name, const std::vector<std::string>& bottoms,
                   const std::vector<std::string>& tops, const std::vector<LayerParam>& params = {});
  // Appends one weight blob; Int8 rounds the values to signed bytes, Quantized
  // maps them onto 256 evenly spaced levels between their minimum and maximum.
  NetWriter& weights(const std::vector<float>& values, WeightStorage storage = WeightStorage::Float32);

  std::string param_text() const;
  const std::vector<unsigned char>& model_bytes() const { return bin_; }
  // False when a file cannot be written.
  bool save(const std::filesystem::path& param_path, const std::filesystem::path& bin_path) const;

 private:
  std::vector<std::string> lines_;
  std::vector<std::string> blobs_;
  std::vector<unsigned char> bin_;
};

// The value a Quantized blob gives back for v (the nearest of the 256 levels).
float quantized_level(const std::vector<float>& values, float v);

}  // namespace zenko::tools

namespace zenko::tools {

// Builds a writer from a text description, one statement per line ('#' starts a comment):
//   layer <Type> <name> <bottoms> <tops> [id=value ...]   blob lists comma-separated, '-' for none;
//                                                        a value with ',' is an array, '.'/'e' makes floats
//   weights <raw|float32|float16|int8|quantized> <v1> <v2> ...
//   weights <storage> fill <count> <value>
// Returns false with a message naming the line on error.
bool parse_net_description(const std::string& text, NetWriter& writer, std::string& error);

}  // namespace zenko::tools
