#include "nn/param_dict.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace nn {

namespace {

bool looks_float(const std::string& t) {
  for (char ch : t)
    if (ch == '.' || ch == 'e' || ch == 'E' || ch == 'n' || ch == 'N' || ch == 'i' || ch == 'I') return true;
  return false;
}

bool parse_int(const std::string& t, int& out) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// from_chars reads with a dot whatever the process's locale.
bool parse_float(const std::string& t, float& out) {
  const char* first = t.data();
  const char* const last = first + t.size();
  if (t.size() > 1 && t[0] == '+' && t[1] != '-') ++first;  // from_chars takes no '+'
  std::from_chars_result read = std::from_chars(first, last, out);
  if (read.ec == std::errc::result_out_of_range) {
    // Beyond float's range: overflow becomes infinity, underflow zero.
    double wide = 0;
    read = std::from_chars(first, last, wide);
    const double largest = std::numeric_limits<float>::max();
    out = std::abs(wide) > largest ? std::copysign(std::numeric_limits<float>::infinity(), wide)
                                   : static_cast<float>(wide);
  }
  return read.ec == std::errc() && read.ptr == last;
}

std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// A key at or below this names an array whose first value is its count:
// -23300 - id.
constexpr int kCountedArrayKey = -23300;

// The values of an array parameter, ints or (when any looks like one) floats;
// counted: the first item is the number of values. False with what is wrong.
bool parse_array(std::vector<std::string> items, bool counted, Mat& values, bool& is_float, std::string& why) {
  if (counted) {
    int count;
    if (!parse_int(items[0], count) || count < 0 || static_cast<size_t>(count) != items.size() - 1) {
      why = "array count does not match its values";
      return false;
    }
    items.erase(items.begin());
  }
  is_float = std::any_of(items.begin(), items.end(), looks_float);
  values = Mat(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); i++) {
    const bool ok = is_float ? parse_float(items[i], static_cast<float*>(values.data)[i])
                             : parse_int(items[i], static_cast<int*>(values.data)[i]);
    if (!ok) {
      why = "bad array value";
      return false;
    }
  }
  return true;
}

}  // namespace

ParamDict::ParamDict() = default;

void ParamDict::clear() {
  for (auto& p : params_) p = Param();
}

int ParamDict::get(int id, int def) const {
  if (!has(id)) return def;
  const Param& p = params_[id];
  return p.type == Type::Int || p.type == Type::Float ? p.i : def;
}

float ParamDict::get(int id, float def) const {
  if (!has(id)) return def;
  const Param& p = params_[id];
  return p.type == Type::Int || p.type == Type::Float ? p.f : def;
}

Mat ParamDict::get(int id, const Mat& def) const {
  if (!has(id)) return def;
  const Param& p = params_[id];
  return p.type == Type::IntArray || p.type == Type::FloatArray ? p.v : def;
}

std::string ParamDict::get(int id, const std::string& def) const {
  if (!has(id) || params_[id].type != Type::String) return def;
  return params_[id].s;
}

void ParamDict::set(int id, int v) {
  if (id < 0 || id >= kMaxParams) return;
  params_[id] = Param();
  params_[id].type = Type::Int;
  params_[id].i = v;
  params_[id].f = static_cast<float>(v);
}

void ParamDict::set(int id, float v) {
  if (id < 0 || id >= kMaxParams) return;
  params_[id] = Param();
  params_[id].type = Type::Float;
  params_[id].f = v;
  params_[id].i = std::isfinite(v) && std::fabs(v) < 2e9f ? static_cast<int>(v) : 0;
}

void ParamDict::set(int id, const Mat& v) {
  if (id < 0 || id >= kMaxParams) return;
  params_[id] = Param();
  params_[id].type = Type::FloatArray;
  params_[id].v = v;
}

void ParamDict::set_int_array(int id, const int* v, int count) {
  if (id < 0 || id >= kMaxParams) return;
  params_[id] = Param();
  params_[id].type = Type::IntArray;
  Mat m(count);
  if (count > 0) {
    int* p = static_cast<int*>(m.data);
    for (int i = 0; i < count; i++) p[i] = v[i];
  }
  params_[id].v = m;
}

void ParamDict::set(int id, const std::string& v) {
  if (id < 0 || id >= kMaxParams) return;
  params_[id] = Param();
  params_[id].type = Type::String;
  params_[id].s = v;
}

bool ParamDict::parse_token(const std::string& token, std::string& error) {
  size_t eq = token.find('=');
  int key;
  if (eq == std::string::npos || !parse_int(token.substr(0, eq), key)) {
    error = "bad parameter '" + token + "'";
    return false;
  }
  const std::string value = token.substr(eq + 1);
  const bool counted_array = key <= kCountedArrayKey;
  const int id = counted_array ? kCountedArrayKey - key : key;
  if (id < 0 || id >= kMaxParams) {
    error = "parameter id out of range in '" + token + "'";
    return false;
  }
  std::vector<std::string> items = split_commas(value);
  if (counted_array || items.size() > 1) {
    Mat m;
    bool is_float = false;
    std::string why;
    if (!parse_array(std::move(items), counted_array, m, is_float, why)) {
      error = why + " in '" + token + "'";
      return false;
    }
    params_[id] = Param();
    params_[id].type = is_float ? Type::FloatArray : Type::IntArray;
    params_[id].v = m;
    return true;
  }
  int iv;
  float fv;
  if (!looks_float(value) && parse_int(value, iv)) {
    set(id, iv);
  } else if (parse_float(value, fv)) {
    set(id, fv);
  } else if (!value.empty() && value.size() <= 255) {
    set(id, value);
  } else {
    error = "bad value in '" + token + "'";
    return false;
  }
  return true;
}

}  // namespace nn
