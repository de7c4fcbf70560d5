#include "tools/nn_fixture_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "nn/mat.h"

namespace zenko::tools {

namespace {

// Shortest round-trip text with a decimal point or exponent, so it reads as a float.
std::string float_text(float v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
  return s;
}

void put_bytes(std::vector<unsigned char>& out, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  out.insert(out.end(), p, p + size);
}

void put_u32(std::vector<unsigned char>& out, uint32_t v) { put_bytes(out, &v, 4); }

void pad4(std::vector<unsigned char>& out) {
  while (out.size() % 4) out.push_back(0);
}

struct Levels {
  float lo, step;
  int index(float v) const {
    return step > 0.f ? std::clamp(static_cast<int>(std::lround((v - lo) / step)), 0, 255) : 0;
  }
  float value(int i) const { return lo + step * static_cast<float>(i); }
};

Levels levels_of(const std::vector<float>& values) {
  if (values.empty()) return {0.f, 0.f};
  auto [mn, mx] = std::minmax_element(values.begin(), values.end());
  return {*mn, (*mx - *mn) / 255.f};
}

}  // namespace

NetWriter& NetWriter::layer(const std::string& type, const std::string& name, const std::vector<std::string>& bottoms,
                            const std::vector<std::string>& tops, const std::vector<LayerParam>& params) {
  std::string line = type + " " + name + " " + std::to_string(bottoms.size()) + " " + std::to_string(tops.size());
  for (const auto& b : bottoms) line += " " + b;
  for (const auto& t : tops) {
    line += " " + t;
    blobs_.push_back(t);
  }
  for (const auto& b : bottoms)
    if (std::find(blobs_.begin(), blobs_.end(), b) == blobs_.end()) blobs_.push_back(b);
  for (const auto& p : params) {
    line += " ";
    if (const int* i = std::get_if<int>(&p.value)) {
      line += std::to_string(p.id) + "=" + std::to_string(*i);
    } else if (const float* f = std::get_if<float>(&p.value)) {
      line += std::to_string(p.id) + "=" + float_text(*f);
    } else if (const auto* ints = std::get_if<std::vector<int>>(&p.value)) {
      line += std::to_string(-23300 - p.id) + "=" + std::to_string(ints->size());
      for (int v : *ints) line += "," + std::to_string(v);
    } else {
      const auto& floats = std::get<std::vector<float>>(p.value);
      line += std::to_string(-23300 - p.id) + "=" + std::to_string(floats.size());
      for (float v : floats) line += "," + float_text(v);
    }
  }
  lines_.push_back(line);
  return *this;
}

NetWriter& NetWriter::weights(const std::vector<float>& values, WeightStorage storage) {
  switch (storage) {
    case WeightStorage::Raw:
      put_bytes(bin_, values.data(), values.size() * 4);
      break;
    case WeightStorage::Float32:
      put_u32(bin_, 0);
      put_bytes(bin_, values.data(), values.size() * 4);
      break;
    case WeightStorage::Float16:
      put_u32(bin_, 0x01306B47);
      for (float v : values) {
        unsigned short h = nn::float32_to_float16(v);
        put_bytes(bin_, &h, 2);
      }
      pad4(bin_);
      break;
    case WeightStorage::Int8:
      put_u32(bin_, 0x000D4B38);
      for (float v : values)
        bin_.push_back(static_cast<unsigned char>(static_cast<int8_t>(std::clamp(std::lround(v), -127L, 127L))));
      pad4(bin_);
      break;
    case WeightStorage::Quantized: {
      // Any tag other than the known ones announces the table; use the bytes 1,0,0,0.
      put_u32(bin_, 1);
      const Levels levels = levels_of(values);
      for (int i = 0; i < 256; i++) {
        float v = levels.value(i);
        put_bytes(bin_, &v, 4);
      }
      for (float v : values) bin_.push_back(static_cast<unsigned char>(levels.index(v)));
      pad4(bin_);
      break;
    }
  }
  return *this;
}

std::string NetWriter::param_text() const {
  std::string text = "7767517\n" + std::to_string(lines_.size()) + " " + std::to_string(blobs_.size()) + "\n";
  for (const auto& line : lines_) text += line + "\n";
  return text;
}

bool NetWriter::save(const std::filesystem::path& param_path, const std::filesystem::path& bin_path) const {
  std::ofstream param(param_path, std::ios::binary | std::ios::trunc);
  const std::string text = param_text();
  param.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::ofstream bin(bin_path, std::ios::binary | std::ios::trunc);
  bin.write(reinterpret_cast<const char*>(bin_.data()), static_cast<std::streamsize>(bin_.size()));
  return param.good() && bin.good();
}

float quantized_level(const std::vector<float>& values, float v) {
  const Levels levels = levels_of(values);
  return levels.value(levels.index(v));
}

}  // namespace zenko::tools
