// Normalisation layers: Normalize (L2), LayerNorm, InstanceNorm, GroupNorm.
#include <algorithm>
#include <cmath>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/elementwise.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

// Mean and biased variance of n values.
void moments(const float* p, size_t n, float& mean, float& var) {
  double s = 0.0, sq = 0.0;
  for (size_t i = 0; i < n; i++) s += p[i], sq += static_cast<double>(p[i]) * p[i];
  mean = static_cast<float>(s / n);
  var = static_cast<float>(std::max(sq / n - (s / n) * (s / n), 0.0));
}

class Normalize : public Layer {
 public:
  Normalize() {
    one_blob_only = true;
    support_inplace = true;
  }
  int load_param(const ParamDict& pd) override {
    across_spatial_ = pd.get(0, 0);
    channel_shared_ = pd.get(1, 0);
    eps_ = pd.get(2, 0.0001f);
    scale_size_ = pd.get(3, 0);
    across_channel_ = pd.get(4, 0);
    const bool known = to_operation(pd.get(9, 0), NormalizeEpsMode::kAdd, NormalizeEpsMode::kMaxSquare, eps_mode_);
    return scale_size_ >= 0 && known ? kOk : kFailed;
  }
  int load_model(const ModelBin& mb) override {
    if (scale_size_ == 0) return kOk;
    scale_ = mb.load(scale_size_, 1);
    return scale_.empty() ? kFailed : kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.dims != 3 || m.elemsize != 4 || m.elempack != 1) return kFailed;
    if (!channel_shared_ && scale_size_ > 0 && scale_size_ < m.c) return kFailed;
    if (across_spatial_ && across_channel_)
      normalize_whole(m, opt);
    else if (across_spatial_)
      normalize_each_channel(m, opt);
    else if (across_channel_)
      normalize_each_pixel(m, opt);
    return kOk;
  }

 private:
  // 1 / the norm of a sum of squares, as eps bounds it.
  float inverse_norm(double ssum) const {
    const double eps = eps_;
    double n = 0.0;
    switch (eps_mode_) {
      case NormalizeEpsMode::kAdd:
        n = std::sqrt(ssum + eps);
        break;
      case NormalizeEpsMode::kMaxNorm:
        n = std::max(std::sqrt(ssum), eps);
        break;
      case NormalizeEpsMode::kMaxSquare:
        n = std::sqrt(std::max(ssum, eps));
        break;
    }
    return static_cast<float>(1.0 / n);
  }
  float scale(int q) const { return scale_size_ == 0 ? 1.f : scale_[channel_shared_ ? 0 : q]; }

  // One norm over the whole blob.
  void normalize_whole(Mat& m, const Option& opt) const {
    const size_t plane = static_cast<size_t>(m.w) * m.h;
    double ssum = 0.0;
    for (int q = 0; q < m.c; q++) {
      const float* p = m.channel(q);
      for (size_t i = 0; i < plane; i++) ssum += static_cast<double>(p[i]) * p[i];
    }
    const float f = inverse_norm(ssum);
    for_each_channel(m, opt, [&](int q, float* p, size_t n) {
      for (size_t i = 0; i < n; i++) p[i] *= f * scale(q);
    });
  }

  void normalize_each_channel(Mat& m, const Option& opt) const {
    for_each_channel(m, opt, [&](int q, float* p, size_t n) {
      double ssum = 0.0;
      for (size_t i = 0; i < n; i++) ssum += static_cast<double>(p[i]) * p[i];
      const float f = inverse_norm(ssum) * scale(q);
      for (size_t i = 0; i < n; i++) p[i] *= f;
    });
  }

  // One norm per pixel, over the channels.
  void normalize_each_pixel(Mat& m, const Option& opt) const {
    const size_t plane = static_cast<size_t>(m.w) * m.h;
#pragma omp parallel for num_threads(opt.num_threads)
    for (long long i = 0; i < static_cast<long long>(plane); i++) {
      double ssum = 0.0;
      for (int q = 0; q < m.c; q++) ssum += static_cast<double>(m.channel(q)[i]) * m.channel(q)[i];
      const float f = inverse_norm(ssum);
      for (int q = 0; q < m.c; q++) static_cast<float*>(m.channel(q).data)[i] *= f * scale(q);
    }
  }

  int across_spatial_ = 0, channel_shared_ = 0, scale_size_ = 0, across_channel_ = 0;
  NormalizeEpsMode eps_mode_ = NormalizeEpsMode::kAdd;
  float eps_ = 0.0001f;
  Mat scale_;
};

// Shared by InstanceNorm and GroupNorm: normalise groups of channels.
class GroupNormBase : public Layer {
 public:
  GroupNormBase() {
    one_blob_only = true;
    support_inplace = true;
  }
  int load_model(const ModelBin& mb) override {
    if (!affine_) return kOk;
    gamma_ = mb.load(channels_, 1);
    beta_ = mb.load(channels_, 1);
    return gamma_.empty() || beta_.empty() ? kFailed : kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4 || m.elempack != 1) return kFailed;
    const int c = channel_count(m);
    if (c != channels_ || c % group_ != 0) return kFailed;
    const int per_group = c / group_;
    const size_t plane =
        m.dims == 1 ? 1 : (m.dims == 2 ? static_cast<size_t>(m.w) : static_cast<size_t>(m.w) * m.h * m.d);
    const size_t step = m.dims <= 2 ? plane : m.cstep;
    float* base = m;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int g = 0; g < group_; g++) {
      double s = 0.0, sq = 0.0;
      for (int q = g * per_group; q < (g + 1) * per_group; q++) {
        const float* p = base + step * q;
        for (size_t i = 0; i < plane; i++) s += p[i], sq += static_cast<double>(p[i]) * p[i];
      }
      const double n = static_cast<double>(plane) * per_group;
      const double mean = s / n, var = std::max(sq / n - mean * mean, 0.0);
      const float inv = static_cast<float>(1.0 / std::sqrt(var + eps_));
      for (int q = g * per_group; q < (g + 1) * per_group; q++) {
        float* p = base + step * q;
        const float a = affine_ ? gamma_[q] * inv : inv;
        const float b = (affine_ ? beta_[q] : 0.f) - static_cast<float>(mean) * a;
        for (size_t i = 0; i < plane; i++) p[i] = p[i] * a + b;
      }
    }
    return kOk;
  }

 protected:
  int group_ = 1, channels_ = 0, affine_ = 1;
  float eps_ = 0.001f;
  Mat gamma_, beta_;
};

class InstanceNorm : public GroupNormBase {
 public:
  int load_param(const ParamDict& pd) override {
    channels_ = group_ = pd.get(0, 0);
    eps_ = pd.get(1, 0.001f);
    affine_ = pd.get(2, 1);
    return channels_ > 0 ? kOk : kFailed;
  }
};

class GroupNorm : public GroupNormBase {
 public:
  int load_param(const ParamDict& pd) override {
    group_ = pd.get(0, 1);
    channels_ = pd.get(1, 0);
    eps_ = pd.get(2, 0.001f);
    affine_ = pd.get(3, 1);
    return group_ > 0 && channels_ > 0 && channels_ % group_ == 0 ? kOk : kFailed;
  }
};

// Normalises each innermost slice of affine_size elements (a row, or a whole plane).
class LayerNorm : public Layer {
 public:
  LayerNorm() {
    one_blob_only = true;
    support_inplace = true;
  }
  int load_param(const ParamDict& pd) override {
    size_ = pd.get(0, 0);
    eps_ = pd.get(1, 0.001f);
    affine_ = pd.get(2, 1);
    return size_ > 0 ? kOk : kFailed;
  }
  int load_model(const ModelBin& mb) override {
    if (!affine_) return kOk;
    gamma_ = mb.load(size_, 1);
    beta_ = mb.load(size_, 1);
    return gamma_.empty() || beta_.empty() ? kFailed : kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4 || m.elempack != 1) return kFailed;
    const size_t plane = static_cast<size_t>(m.w) * m.h * m.d;
    size_t slice;
    if (size_ == m.w)
      slice = m.w;
    else if (static_cast<size_t>(size_) == plane && m.dims >= 3)
      slice = plane;
    else
      return kFailed;
    const size_t per_channel = plane / slice;
    const long long count = static_cast<long long>(m.c) * per_channel;
#pragma omp parallel for num_threads(opt.num_threads)
    for (long long k = 0; k < count; k++) {
      float* p = static_cast<float*>(m.data) + m.cstep * (k / per_channel) + (k % per_channel) * slice;
      float mean, var;
      moments(p, slice, mean, var);
      const float inv = 1.f / std::sqrt(var + eps_);
      for (size_t i = 0; i < slice; i++) {
        float v = (p[i] - mean) * inv;
        p[i] = affine_ ? v * gamma_[i] + beta_[i] : v;
      }
    }
    return kOk;
  }

 private:
  int size_ = 0, affine_ = 1;
  float eps_ = 0.001f;
  Mat gamma_, beta_;
};

}  // namespace

Layer* create_normalize() { return new Normalize(); }
Layer* create_layer_norm() { return new LayerNorm(); }
Layer* create_instance_norm() { return new InstanceNorm(); }
Layer* create_group_norm() { return new GroupNorm(); }

}  // namespace nn::cpu
