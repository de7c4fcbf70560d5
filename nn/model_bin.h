#pragma once
// Weight blobs as layers ask for them, in file order.
#include <string>
#include <vector>

#include "nn/data_reader.h"
#include "nn/mat.h"

namespace nn {

class ModelBin {
 public:
  virtual ~ModelBin() = default;
  // type: 0 = read the storage tag first (float32, float16, int8 or the
  // quantised table), 1 = plain float32 without a tag.
  // An empty Mat means the data was short or corrupt.
  virtual Mat load(int w, int type) const = 0;
  Mat load(int w, int h, int type) const;
  Mat load(int w, int h, int c, int type) const;
};

class ModelBinFromDataReader : public ModelBin {
 public:
  explicit ModelBinFromDataReader(const DataReader& dr) : dr_(dr) {}
  Mat load(int w, int type) const override;
  using ModelBin::load;

 private:
  bool read_exact(void* buf, size_t size) const;
  // The weights after their storage tag, by the tag's form.
  Mat read_floats(int w) const;
  Mat read_halves(int w, bool bfloat16) const;
  Mat read_int8(int w) const;
  Mat read_table_indexed(int w) const;
  const DataReader& dr_;
};

// Hands out prepared Mats in order (tests and programmatic layers).
class ModelBinFromMatArray : public ModelBin {
 public:
  explicit ModelBinFromMatArray(const Mat* weights) : weights_(weights) {}
  Mat load(int w, int type) const override;
  using ModelBin::load;

 private:
  mutable const Mat* weights_;
};

}  // namespace nn
