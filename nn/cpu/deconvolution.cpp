// Deconvolution and DeconvolutionDepthWise (grouped) through oneDNN. The output
// is the full transposed convolution cut by the pads (or to output_w/output_h);
// output_pad columns/rows past the full result hold the bias only.
#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "nn/cpu/conv_common.h"
#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/dnnl_support.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

// Where the output window starts in the full result, and its size.
void output_window(int full, int stride, int in, int pad_before, int pad_after, int output_size, int& begin,
                   int& size) {
  if (output_size > 0 || pad_before == -233 || pad_before == -234) {
    size = output_size > 0 ? output_size : in * stride;
    int cut = full - size;
    if (pad_before == -234)
      begin = cut - cut / 2;
    else if (pad_before == -233)
      begin = cut / 2;
    else
      begin = pad_before;
  } else {
    begin = pad_before;
    size = full - pad_before - pad_after;
  }
}

class Deconvolution : public Layer {
 public:
  explicit Deconvolution(bool grouped) : grouped_(grouped) { one_blob_only = true; }

  int load_param(const ParamDict& pd) override { return read_conv_params(pd, grouped_, true, p_) ? 0 : -1; }

  int load_model(const ModelBin& mb) override { return load_conv_weights(mb, p_, grouped_, weight_, bias_) ? 0 : -1; }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.dims != 3 || bottom.elemsize != 4 || bottom.elempack != 1 || bottom.c != p_.num_input()) return -1;
    const int fullw = (bottom.w - 1) * p_.stride_w + p_.extent_w() + p_.output_pad_right;
    const int fullh = (bottom.h - 1) * p_.stride_h + p_.extent_h() + p_.output_pad_bottom;
    int x0, outw, y0, outh;
    output_window(fullw, p_.stride_w, bottom.w, p_.pad_left, p_.pad_right, p_.output_w, x0, outw);
    output_window(fullh, p_.stride_h, bottom.h, p_.pad_top, p_.pad_bottom, p_.output_h, y0, outh);
    if (x0 < 0 || y0 < 0 || outw <= 0 || outh <= 0 || x0 + outw > fullw || y0 + outh > fullh) return -1;
    // The oneDNN result covers the columns before the output padding.
    const int convw = fullw - p_.output_pad_right, convh = fullh - p_.output_pad_bottom;
    const bool direct = x0 + outw <= convw && y0 + outh <= convh;
    const int pr = direct ? convw - x0 - outw : 0, pb = direct ? convh - y0 - outh : 0;
    const int pl = direct ? x0 : 0, pt = direct ? y0 : 0;
    const int dstw = direct ? outw : convw, dsth = direct ? outh : convh;
    std::shared_ptr<const Plan> plan = plan_for(bottom.w, bottom.h, pl, pr, pt, pb, dstw, dsth, direct);
    if (!plan) return -1;
    Mat dst;
    dst.create(dstw, dsth, p_.num_output);
    if (dst.empty()) return -100;
    std::unordered_map<int, dnnl::memory> args{{DNNL_ARG_WEIGHTS, plan->weights}};
    if (direct && p_.bias_term) args[DNNL_ARG_BIAS] = plan->bias;
    run_primitive(plan->prim, plan->pd, args, wrap(planar_desc(bottom.c, bottom.h, bottom.w, bottom.cstep), bottom.data),
                  wrap(planar_desc(dst.c, dst.h, dst.w, dst.cstep), dst.data), opt);
    if (direct) {
      if (!plan->fused) activate_inplace(dst, p_.act, opt);
      top = dst;
      return 0;
    }
    top.create(outw, outh, p_.num_output);
    if (top.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < p_.num_output; q++) {
      const float b = p_.bias_term ? bias_[q] : 0.f;
      const float* in = dst.channel(q);
      float* out = top.channel(q);
      for (int y = 0; y < outh; y++)
        for (int x = 0; x < outw; x++) {
          int sx = x + x0, sy = y + y0;
          float v = (sx < convw && sy < convh ? in[sy * convw + sx] : 0.f) + b;
          out[y * outw + x] = activate(v, p_.act);
        }
    }
    return 0;
  }

 private:
  struct Plan {
    dnnl::deconvolution_forward::primitive_desc pd;
    dnnl::deconvolution_forward prim;
    dnnl::memory weights, bias;
    bool fused = false;
  };

  std::shared_ptr<const Plan> plan_for(int w, int h, int pl, int pr, int pt, int pb, int outw, int outh,
                                       bool with_epilogue) const {
    const std::array<int, 7> key{w, h, pl, pr, pt, pb, with_epilogue};
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plans_.find(key);
    if (it != plans_.end()) return it->second;
    try {
      const int g = p_.group, inc = p_.num_input(), outc = p_.num_output;
      dnnl::memory::desc src_md({1, inc, h, w}, dt::f32, tag::any);
      dnnl::memory::desc dst_md({1, outc, outh, outw}, dt::f32, tag::any);
      dnnl::memory::dims wdims = g == 1 ? dnnl::memory::dims{outc, inc, p_.kernel_h, p_.kernel_w}
                                        : dnnl::memory::dims{g, outc / g, inc / g, p_.kernel_h, p_.kernel_w};
      dnnl::memory::desc w_any(wdims, dt::f32, tag::any);
      dnnl::memory::desc w_user(wdims, dt::f32, g == 1 ? tag::oihw : tag::goihw);
      dnnl::memory::desc b_md({outc}, dt::f32, tag::x);
      dnnl::memory::dims strides{p_.stride_h, p_.stride_w};
      dnnl::memory::dims dilates{p_.dilation_h - 1, p_.dilation_w - 1};
      dnnl::memory::dims pad_l{pt, pl}, pad_r{pb, pr};
      const bool bias = with_epilogue && p_.bias_term;
      auto desc = bias ? dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                           dnnl::algorithm::deconvolution_direct, src_md, w_any, b_md,
                                                           dst_md, strides, dilates, pad_l, pad_r)
                       : dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                           dnnl::algorithm::deconvolution_direct, src_md, w_any,
                                                           dst_md, strides, dilates, pad_l, pad_r);
      auto plan = std::make_shared<Plan>();
      dnnl::post_ops ops;
      plan->fused = with_epilogue && append_activation(ops, p_.act);
      dnnl::primitive_attr attr;
      if (plan->fused) attr.set_post_ops(ops);
      attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
      plan->pd = dnnl::deconvolution_forward::primitive_desc(desc, attr, dnnl_engine());
      plan->prim = dnnl::deconvolution_forward(plan->pd);
      plan->weights = reorder_to(wrap(w_user, weight_.data), plan->pd.weights_desc());
      if (bias) plan->bias = wrap(b_md, bias_.data);
      plans_[key] = plan;
      return plan;
    } catch (const dnnl::error&) {
      return nullptr;
    }
  }

  bool grouped_;
  ConvParams p_;
  Mat weight_, bias_;
  mutable std::mutex mutex_;
  mutable std::map<std::array<int, 7>, std::shared_ptr<const Plan>> plans_;
};

}  // namespace

Layer* create_deconvolution() { return new Deconvolution(false); }
Layer* create_deconvolution_depthwise() { return new Deconvolution(true); }

}  // namespace nn::cpu
