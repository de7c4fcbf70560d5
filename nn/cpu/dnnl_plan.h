#pragma once
// The oneDNN primitives of the weighted layers (Convolution, InnerProduct):
// made per input shape on first use and cached, with the weights reordered
// once into the layout the primitive chose and the activation fused when
// oneDNN has it.
#include <map>
#include <memory>
#include <mutex>

#include "nn/cpu/dnnl_support.h"

namespace nn::cpu {

template <typename Primitive>
struct WeightedPlan {
  typename Primitive::primitive_desc pd;
  Primitive prim;
  dnnl::memory weights, bias;
  bool fused = false;  // false: the caller applies the activation
};

// Throws dnnl::error when oneDNN cannot make the primitive.
template <typename Primitive>
std::shared_ptr<const WeightedPlan<Primitive>> make_weighted_plan(const typename Primitive::desc& desc,
                                                                  const Activation& act,
                                                                  const dnnl::memory::desc& w_user, const Mat& weight,
                                                                  bool with_bias, const dnnl::memory::desc& b_md,
                                                                  const Mat& bias) {
  auto plan = std::make_shared<WeightedPlan<Primitive>>();
  dnnl::post_ops ops;
  plan->fused = append_activation(ops, act);
  dnnl::primitive_attr attr;
  if (plan->fused) attr.set_post_ops(ops);
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  plan->pd = typename Primitive::primitive_desc(desc, attr, dnnl_engine());
  plan->prim = Primitive(plan->pd);
  plan->weights = reorder_to(wrap(w_user, weight.data), plan->pd.weights_desc());
  if (with_bias) plan->bias = wrap(b_md, bias.data);
  return plan;
}

// Plans by key; shared by the threads that run one layer.
template <typename Key, typename Plan>
class PlanCache {
 public:
  // The plan for key, made by make() on first use; null when oneDNN fails.
  template <typename Make>
  std::shared_ptr<const Plan> get(const Key& key, Make make) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plans_.find(key);
    if (it != plans_.end()) return it->second;
    try {
      std::shared_ptr<const Plan> plan = make();
      plans_[key] = plan;
      return plan;
    } catch (const dnnl::error&) {
      return nullptr;
    }
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<Key, std::shared_ptr<const Plan>> plans_;
};

}  // namespace nn::cpu
