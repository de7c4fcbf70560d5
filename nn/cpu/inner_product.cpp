// InnerProduct through oneDNN: the whole blob as one input vector, or each row
// of a 2-D blob whose width is the input size (sequence features).
#include <memory>
#include <utility>

#include "nn/cpu/conv_common.h"
#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/dnnl_plan.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

class InnerProduct : public Layer {
 public:
  InnerProduct() { one_blob_only = true; }

  int load_param(const ParamDict& pd) override {
    if (!read_inner_product_params(pd, p_)) return -1;
    num_input_ = p_.num_input();
    return 0;
  }

  int load_model(const ModelBin& mb) override { return load_conv_weights(mb, p_, false, weight_, bias_) ? 0 : -1; }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return -1;
    int rows;
    Mat src;
    if (bottom.dims == 2 && bottom.w == num_input_) {
      rows = bottom.h;
      src = bottom;
      top.create(p_.num_output, rows);
    } else {
      if (static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c != num_input_) return -1;
      rows = 1;
      src = bottom.reshape(num_input_);
      top.create(p_.num_output);
    }
    if (src.empty() || top.empty()) return -100;
    ThreadScope threads(opt.num_threads);
    std::shared_ptr<const Plan> plan = plan_for(rows, opt.num_threads);
    if (!plan) return -1;
    std::unordered_map<int, dnnl::memory> args{{DNNL_ARG_WEIGHTS, plan->weights}};
    if (p_.bias_term) args[DNNL_ARG_BIAS] = plan->bias;
    dnnl::memory::desc user_src({rows, num_input_}, dt::f32, tag::nc);
    dnnl::memory::desc user_dst({rows, p_.num_output}, dt::f32, tag::nc);
    run_primitive(plan->prim, plan->pd, args, wrap(user_src, src.data), wrap(user_dst, top.data));
    if (!plan->fused) activate_inplace(top, p_.act, opt);
    return 0;
  }

 private:
  using Plan = WeightedPlan<dnnl::inner_product_forward>;

  std::shared_ptr<const Plan> plan_for(int rows, int threads) const {
    return plans_.get({rows, threads}, [&] {
      dnnl::memory::desc src_md({rows, num_input_}, dt::f32, tag::nc);
      dnnl::memory::desc dst_md({rows, p_.num_output}, dt::f32, tag::nc);
      dnnl::memory::desc w_any({p_.num_output, num_input_}, dt::f32, tag::any);
      dnnl::memory::desc w_user({p_.num_output, num_input_}, dt::f32, tag::oi);
      dnnl::memory::desc b_md({p_.num_output}, dt::f32, tag::x);
      auto desc = p_.bias_term ? dnnl::inner_product_forward::desc(dnnl::prop_kind::forward_inference, src_md, w_any,
                                                                   b_md, dst_md)
                               : dnnl::inner_product_forward::desc(dnnl::prop_kind::forward_inference, src_md, w_any,
                                                                   dst_md);
      return make_weighted_plan<dnnl::inner_product_forward>(desc, p_.act, w_user, weight_, p_.bias_term != 0, b_md,
                                                             bias_);
    });
  }

  ConvParams p_;
  int num_input_ = 0;
  Mat weight_, bias_;
  PlanCache<std::pair<int, int>, Plan> plans_;
};

}  // namespace

Layer* create_inner_product() { return new InnerProduct(); }

}  // namespace nn::cpu
