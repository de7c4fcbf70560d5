#pragma once
// The key=value parameters of one layer line.
#include <string>

#include "nn/mat.h"

namespace nn {

class ParamDict {
 public:
  static constexpr int kMaxParams = 32;

  ParamDict();

  int get(int id, int def) const;
  float get(int id, float def) const;
  // Arrays come back as a 1-D Mat of ints or floats (see is_float_array).
  Mat get(int id, const Mat& def) const;
  std::string get(int id, const std::string& def) const;
  bool has(int id) const { return id >= 0 && id < kMaxParams && params_[id].type != Type::None; }
  bool is_float_array(int id) const { return has(id) && params_[id].type == Type::FloatArray; }

  void set(int id, int v);
  void set(int id, float v);
  void set(int id, const Mat& v);  // a float array
  void set_int_array(int id, const int* v, int count);
  void set(int id, const std::string& v);

  void clear();

  // Parses "k=v" tokens: 0=1 1=2.5 -23303=2,2.0,3.0 (array count first),
  // 3=1.0,2.0 (array without count), 4=text. Returns false with a reason on error.
  bool parse_token(const std::string& token, std::string& error);

 private:
  enum class Type { None, Int, Float, IntArray, FloatArray, String };
  struct Param {
    Type type = Type::None;
    int i = 0;
    float f = 0.f;
    Mat v;
    std::string s;
  };
  Param params_[kMaxParams];
};

}  // namespace nn
