#include <sstream>

#include "tools/nn_fixture_writer.h"

namespace zenko::tools {

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

bool is_float_text(const std::string& s) { return s.find_first_of(".eE") != std::string::npos; }

bool parse_param(const std::string& token, LayerParam& param) {
  const size_t eq = token.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == token.size()) return false;
  try {
    param.id = std::stoi(token.substr(0, eq));
    const std::string value = token.substr(eq + 1);
    if (value.find(',') != std::string::npos) {
      const auto items = split(value, ',');
      if (is_float_text(value)) {
        std::vector<float> v;
        for (const auto& item : items) v.push_back(std::stof(item));
        param.value = v;
      } else {
        std::vector<int> v;
        for (const auto& item : items) v.push_back(std::stoi(item));
        param.value = v;
      }
    } else if (is_float_text(value)) {
      param.value = std::stof(value);
    } else {
      param.value = std::stoi(value);
    }
  } catch (const std::exception&) {
    return false;
  }
  return param.id >= 0;
}

bool parse_storage(const std::string& name, WeightStorage& storage) {
  const struct {
    const char* name;
    WeightStorage storage;
  } names[] = {{"raw", WeightStorage::Raw},
               {"float32", WeightStorage::Float32},
               {"float16", WeightStorage::Float16},
               {"int8", WeightStorage::Int8},
               {"quantized", WeightStorage::Quantized}};
  for (const auto& n : names)
    if (name == n.name) return storage = n.storage, true;
  return false;
}

std::vector<std::string> blob_list(const std::string& s) {
  return s == "-" ? std::vector<std::string>{} : split(s, ',');
}

// "layer TYPE NAME BOTTOMS TOPS [ID=VALUE]..."; an error without `where`.
bool parse_layer(const std::vector<std::string>& tokens, NetWriter& writer, std::string& error) {
  if (tokens.size() < 5) return error = "layer needs a type, a name, bottoms and tops", false;
  std::vector<LayerParam> params;
  for (size_t i = 5; i < tokens.size(); i++) {
    LayerParam p;
    if (!parse_param(tokens[i], p)) return error = "bad parameter " + tokens[i], false;
    params.push_back(p);
  }
  writer.layer(tokens[1], tokens[2], blob_list(tokens[3]), blob_list(tokens[4]), params);
  return true;
}

// "weights STORAGE VALUE..." or "weights STORAGE fill COUNT VALUE".
bool parse_weights(const std::vector<std::string>& tokens, NetWriter& writer, std::string& error) {
  WeightStorage storage;
  if (tokens.size() < 2 || !parse_storage(tokens[1], storage)) return error = "unknown weight storage", false;
  std::vector<float> values;
  try {
    if (tokens.size() == 5 && tokens[2] == "fill") {
      values.assign(static_cast<size_t>(std::stoul(tokens[3])), std::stof(tokens[4]));
    } else {
      for (size_t i = 2; i < tokens.size(); i++) values.push_back(std::stof(tokens[i]));
    }
  } catch (const std::exception&) {
    return error = "bad weight value", false;
  }
  if (values.empty()) return error = "no weight values", false;
  writer.weights(values, storage);
  return true;
}

}  // namespace

bool parse_net_description(const std::string& text, NetWriter& writer, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    line = line.substr(0, line.find('#'));
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    if (tokens.empty()) continue;
    std::string what = "unknown statement " + tokens[0];
    bool parsed = false;
    if (tokens[0] == "layer")
      parsed = parse_layer(tokens, writer, what);
    else if (tokens[0] == "weights")
      parsed = parse_weights(tokens, writer, what);
    if (!parsed) return error = "line " + std::to_string(number) + ": " + what, false;
  }
  return true;
}

}  // namespace zenko::tools
