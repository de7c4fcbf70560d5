// InnerProduct as one matrix product: the whole blob as one input vector, or
// each row of a 2-D blob whose width is the input size (sequence features).
#include <algorithm>

#include "nn/cpu/conv_common.h"
#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/sgemm.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class InnerProduct : public Layer {
 public:
  InnerProduct() { one_blob_only = true; }

  int load_param(const ParamDict& pd) override {
    if (!read_inner_product_params(pd, p_)) return kFailed;
    num_input_ = p_.num_input();
    return kOk;
  }

  int load_model(const ModelBin& mb) override {
    return load_conv_weights(mb, p_, false, weight_, bias_) ? kOk : kFailed;
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    int rows;
    Mat src;
    if (bottom.dims == 2 && bottom.w == num_input_) {
      rows = bottom.h;
      src = bottom;
      top.create(p_.num_output, rows);
    } else {
      if (static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c != num_input_) return kFailed;
      rows = 1;
      src = bottom.reshape(num_input_);
      top.create(p_.num_output);
    }
    if (src.empty() || top.empty()) return kNoBlob;
    float* out = top;
    if (p_.bias_term)
      for (int r = 0; r < rows; r++) {
        const float* bias = bias_;
        std::copy(bias, bias + p_.num_output, out + static_cast<size_t>(r) * p_.num_output);
      }
    // top[rows x out] = src[rows x in] * weight[out x in]^T (+ bias)
    sgemm(false, true, rows, p_.num_output, num_input_, src, num_input_, weight_, num_input_, out, p_.num_output,
          p_.bias_term != 0, opt);
    activate_inplace(top, p_.act, opt);
    return kOk;
  }

 private:
  ConvParams p_;
  int num_input_ = 0;
  Mat weight_, bias_;
};

}  // namespace

Layer* create_inner_product() { return new InnerProduct(); }

}  // namespace nn::cpu
