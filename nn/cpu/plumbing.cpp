// Layers that move blobs without arithmetic: Input, Split, Noop, MemoryData.
#include <algorithm>

#include "nn/cpu/cpu_layers.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

// Its blob is always fed by the caller; the extractor refuses to compute it.
class Input : public Layer {
 public:
  // Input takes several blobs and works in place. Its forward leaves them unchanged.
  Input() {
    one_blob_only = false;
    support_inplace = true;
  }
  int forward_inplace(std::vector<Mat>&, const Option&) const override { return kOk; }
};

class Split : public Layer {
 public:
  Split() { support_packing = true; }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option&) const override {
    if (bottoms.size() != 1) return kFailed;
    // Every top receives the single bottom. The number of tops sets the fan-out, and zero tops
    // succeeds with nothing written.
    for (auto& top : tops) top = bottoms[0];
    return kOk;
  }
};

class Noop : public Layer {
 public:
  Noop() {
    support_inplace = true;
    support_packing = true;
  }
  int forward_inplace(std::vector<Mat>&, const Option&) const override { return kOk; }
};

class MemoryData : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    w_ = pd.get(0, 0);
    h_ = pd.get(1, 0);
    d_ = pd.get(11, 0);
    c_ = pd.get(2, 0);
    // Width must be positive. h, d and c may be 0 for an absent axis and count as 1 when
    // blob_values checks the size; a zero result rejects it.
    if (w_ <= 0 || h_ < 0 || d_ < 0 || c_ < 0) return kFailed;
    return blob_values({w_, std::max(h_, 1), std::max(d_, 1), std::max(c_, 1)}) > 0 ? kOk : kFailed;
  }
  int load_model(const ModelBin& mb) override {
    // The set axes pick the shape. With d and c both set, the data is read flat as (w*h*d) by c
    // and reshaped to 4-D. d without c falls to the branches below and is not used.
    if (d_ > 0 && c_ > 0) {
      Mat flat = mb.load(w_ * h_ * d_, c_, 1);
      data_ = flat.empty() ? flat : flat.reshape(w_, h_, d_, c_);
    } else if (c_ > 0) {
      // With channels but no rows, h defaults to 1.
      data_ = mb.load(w_, h_ > 0 ? h_ : 1, c_, 1);
    } else if (h_ > 0) {
      data_ = mb.load(w_, h_, 1);
    } else {
      data_ = mb.load(w_, 1);
    }
    return data_.empty() ? kFailed : kOk;
  }
  int forward(const std::vector<Mat>&, std::vector<Mat>& tops, const Option&) const override {
    // Bottoms are ignored and the stored data becomes the single output.
    if (tops.size() != 1) return kFailed;
    tops[0] = data_.clone();
    return kOk;
  }

 private:
  int w_ = 0, h_ = 0, d_ = 0, c_ = 0;
  Mat data_;
};

}  // namespace

Layer* create_input() { return new Input(); }
Layer* create_split() { return new Split(); }
Layer* create_noop() { return new Noop(); }
Layer* create_memory_data() { return new MemoryData(); }

}  // namespace nn::cpu
