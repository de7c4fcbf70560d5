// Convolution and ConvolutionDepthWise (grouped) through oneDNN. Primitives are
// built per input size on first use and cached; weights are reordered once per
// plan. 3 x 3 convolutions of stride 1 take Winograd's algorithm where it
// applies (conv_winograd.h).
#include <array>
#include <memory>
#include <mutex>

#include "nn/cpu/conv_common.h"
#include "nn/cpu/conv_winograd.h"
#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/dnnl_plan.h"
#include "nn/cpu/elementwise.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

class Convolution : public Layer {
 public:
  explicit Convolution(bool grouped) : grouped_(grouped) {
    one_blob_only = true;
    support_packing = true;
  }

  int load_param(const ParamDict& pd) override { return read_conv_params(pd, grouped_, false, p_) ? kOk : kFailed; }

  int load_model(const ModelBin& mb) override {
    if (!load_conv_weights(mb, p_, grouped_, weight_, bias_)) return kFailed;
    winograd_ = Winograd3x3::applies(p_);
    return kOk;
  }

  // A network for the CPU transforms its Winograd weights as it loads, on
  // the loading thread: memory a run's thread allocated would stay with
  // that thread's heap when the thread ends.
  int create_pipeline(const Option& opt) override {
    if (winograd_ && !opt.use_vulkan_compute) winograd_ready(opt);
    return kOk;
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.dims != 3 || bottom.elemsize != 4u * bottom.elempack || bottom.c * bottom.elempack != p_.num_input())
      return kFailed;
    int pl, pr, pt, pb;
    resolve_same_padding(bottom.w, p_.extent_w(), p_.stride_w, p_.pad_left, p_.pad_right, pl, pr);
    resolve_same_padding(bottom.h, p_.extent_h(), p_.stride_h, p_.pad_top, p_.pad_bottom, pt, pb);
    Mat src = bottom;
    if (p_.pad_value != 0.f && (pl || pr || pt || pb)) {
      Mat plain;
      convert_packing(bottom, plain, 1, opt);
      copy_make_border(plain, src, pt, pb, pl, pr, BORDER_CONSTANT, p_.pad_value, opt);
      if (src.empty()) return kNoBlob;
      pl = pr = pt = pb = 0;
    }
    int outw, outh;
    if (!conv_output_size(src.w, pl, pr, p_.extent_w(), p_.stride_w, outw) ||
        !conv_output_size(src.h, pt, pb, p_.extent_h(), p_.stride_h, outh))
      return kFailed;
    if (winograd_ && winograd_ready(opt)) return winograd3x3_.forward(src, top, pl, pr, pt, pb, opt);
    // The small layers of mobile networks do not pay for waking every thread.
    const size_t macs =
        static_cast<size_t>(outw) * outh * p_.num_output * (p_.num_input() / p_.group) * p_.kernel_w * p_.kernel_h;
    const int threads = threads_for(macs / 16, opt);
    ThreadScope scope(threads);
    std::shared_ptr<const Plan> plan = plan_for(src.w, src.h, pl, pr, pt, pb, outw, outh, threads);
    if (!plan) return kFailed;
    create_output(top, plan->pd.dst_desc(), p_.num_output, outh, outw, opt);
    if (top.empty()) return kNoBlob;
    std::unordered_map<int, dnnl::memory> args{{DNNL_ARG_WEIGHTS, plan->weights}};
    if (p_.bias_term) args[DNNL_ARG_BIAS] = plan->bias;
    run_primitive(plan->prim, plan->pd, args, src, top);
    if (!plan->fused) activate_inplace(top, p_.act, opt);
    return kOk;
  }

 private:
  using Plan = WeightedPlan<dnnl::convolution_forward>;

  std::shared_ptr<const Plan> plan_for(int w, int h, int pl, int pr, int pt, int pb, int outw, int outh,
                                       int threads) const {
    return plans_.get({w, h, pl, pr, pt, pb, threads}, [&](ReorderedWeights& reordered) {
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
      auto desc =
          p_.bias_term
              ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                                src_md, w_any, b_md, dst_md, strides, dilates, pad_l, pad_r)
              : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                                src_md, w_any, dst_md, strides, dilates, pad_l, pad_r);
      return make_weighted_plan<dnnl::convolution_forward>(desc, p_.act, w_user, weight_, reordered, p_.bias_term != 0,
                                                           b_md, bias_);
    });
  }

  // The transformed weights, made once: as the network loads, or by the
  // first forward pass on the CPU of one bound to a Vulkan device (which may
  // never make one). The plain ones are then dropped, since that path is all
  // this layer takes. False, and oneDNN runs the layer, when they cannot be
  // made.
  bool winograd_ready(const Option& opt) const {
    std::call_once(winograd_once_, [&] {
      winograd_ready_ = winograd3x3_.prepare(p_, weight_, bias_, opt);
      if (winograd_ready_) weight_.release();
    });
    return winograd_ready_;
  }

  bool grouped_;
  ConvParams p_;
  mutable Mat weight_;  // released once the transformed weights exist
  Mat bias_;
  PlanCache<std::array<int, 7>, Plan> plans_;
  bool winograd_ = false;  // the layer takes Winograd's path on this machine
  mutable std::once_flag winograd_once_;
  mutable bool winograd_ready_ = false;
  mutable Winograd3x3 winograd3x3_;
};

}  // namespace

Layer* create_convolution() { return new Convolution(false); }
Layer* create_convolution_depthwise() { return new Convolution(true); }

}  // namespace nn::cpu
