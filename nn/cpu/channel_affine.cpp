// Per-channel affine layers: BatchNorm, Scale (also the two-input form), Bias.
#include <cmath>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/elementwise.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

// Folds the four loaded arrays into one multiply and one add per channel at load time. For
// example, slope 2, var 3, eps 1 gives sq 2 and a 1. With mean 4 and bias 5, b is 5 - 2*4/2 = 1.
class BatchNorm : public Layer {
 public:
  BatchNorm() {
    one_blob_only = true;
    support_inplace = true;
  }
  int load_param(const ParamDict& pd) override {
    channels_ = pd.get(0, 0);
    eps_ = pd.get(1, 0.f);
    // A channel count of zero or less fails here, before load_model can size any array from it.
    return channels_ > 0 ? kOk : kFailed;
  }
  // The four arrays are read in the order slope, mean, var, bias. Any empty one fails the load,
  // and then a_ and b_ stay unallocated.
  int load_model(const ModelBin& mb) override {
    Mat slope = mb.load(channels_, 1), mean = mb.load(channels_, 1), var = mb.load(channels_, 1),
        bias = mb.load(channels_, 1);
    if (slope.empty() || mean.empty() || var.empty() || bias.empty()) return kFailed;
    a_.create(channels_);
    b_.create(channels_);
    // y = x * a + b with a = slope / sqrt(var + eps), b = bias - mean * a
    for (int i = 0; i < channels_; i++) {
      float sq = std::sqrt(var[i] + eps_);
      a_[i] = slope[i] / sq;
      b_[i] = bias[i] - slope[i] * mean[i] / sq;
    }
    return kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    // Only unpacked float blobs whose channel count equals the loaded count are accepted. Every
    // element of channel q becomes x * a_[q] + b_[q].
    if (m.elemsize != 4 || m.elempack != 1 || channel_count(m) != channels_) return kFailed;
    for_each_channel(m, opt, [&](int q, float* p, size_t n) {
      for (size_t i = 0; i < n; i++) p[i] = p[i] * a_[q] + b_[q];
    });
    return kOk;
  }

 private:
  int channels_ = 0;
  float eps_ = 0.f;
  Mat a_, b_;
};

// With a size given, it scales one blob by its loaded scale_ (plus bias_ if bias_term). With
// kSizeNotGiven, it takes two blobs and reads the per-channel scale from the second.
class Scale : public Layer {
 public:
  Scale() { support_inplace = true; }
  int load_param(const ParamDict& pd) override {
    size_ = pd.get(0, 0);
    bias_term_ = pd.get(1, 0);
    // Without a size there are no weights to load, so the layer must take its scale as a second
    // blob.
    one_blob_only = size_ != kSizeNotGiven;
    return size_ > 0 || size_ == kSizeNotGiven ? kOk : kFailed;
  }
  int load_model(const ModelBin& mb) override {
    if (size_ == kSizeNotGiven) return kOk;
    scale_ = mb.load(size_, 1);
    if (scale_.empty()) return kFailed;
    if (bias_term_) {
      bias_ = mb.load(size_, 1);
      if (bias_.empty()) return kFailed;
    }
    return kOk;
  }
  // The two-blob form scales blobs[0] in place by blobs[1]. bias_ is never loaded in this form, so
  // no bias is added.
  int forward_inplace(std::vector<Mat>& blobs, const Option& opt) const override {
    if (blobs.size() != 2) return kFailed;
    return apply(blobs[0], blobs[1], opt);
  }
  int forward_inplace(Mat& m, const Option& opt) const override { return apply(m, scale_, opt); }

 private:
  int apply(Mat& m, const Mat& scale, const Option& opt) const {
    // The scale blob needs at least one value per channel, counting w*h*c. Any values past the
    // channel count are ignored.
    if (m.elemsize != 4 || m.elempack != 1 || scale.empty() ||
        static_cast<size_t>(scale.w) * scale.h * scale.c < static_cast<size_t>(channel_count(m)))
      return kFailed;
    for_each_channel(m, opt, [&](int q, float* p, size_t n) {
      // bias_term_ alone is not enough for a bias, because the two-blob form has bias_term_ set
      // but bias_ empty. In that case the offset is 0.
      const float s = scale[q], b = bias_term_ && !bias_.empty() ? bias_[q] : 0.f;
      for (size_t i = 0; i < n; i++) p[i] = p[i] * s + b;
    });
    return kOk;
  }

  int size_ = 0, bias_term_ = 0;
  Mat scale_, bias_;
};

// Adds one loaded value per channel. The blob's channel count must equal the size read in
// load_param.
class Bias : public Layer {
 public:
  Bias() {
    one_blob_only = true;
    support_inplace = true;
  }
  int load_param(const ParamDict& pd) override {
    size_ = pd.get(0, 0);
    return size_ > 0 ? kOk : kFailed;
  }
  int load_model(const ModelBin& mb) override {
    bias_ = mb.load(size_, 1);
    return bias_.empty() ? kFailed : kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4 || m.elempack != 1 || channel_count(m) != size_) return kFailed;
    for_each_channel(m, opt, [&](int q, float* p, size_t n) {
      for (size_t i = 0; i < n; i++) p[i] += bias_[q];
    });
    return kOk;
  }

 private:
  int size_ = 0;
  Mat bias_;
};

}  // namespace

Layer* create_batch_norm() { return new BatchNorm(); }
Layer* create_scale() { return new Scale(); }
Layer* create_bias() { return new Bias(); }

}  // namespace nn::cpu
