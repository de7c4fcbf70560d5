#pragma once
// The oneDNN primitives of the convolution layers: made per input shape on
// first use and cached, with the weights reordered once into each layout the
// primitives chose and the activation fused when oneDNN has it.
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "nn/cpu/dnnl_support.h"

namespace nn::cpu {

template <typename Primitive>
struct WeightedPlan {
  typename Primitive::primitive_desc pd;
  Primitive prim;
  dnnl::memory weights, bias;
  bool fused = false;  // false: the caller applies the activation
};

// The weights of one layer in the layouts its primitives chose: primitives
// made for other input sizes mostly want a layout already made.
class ReorderedWeights {
 public:
  dnnl::memory get(const dnnl::memory::desc& user, const Mat& weight, const dnnl::memory::desc& wanted) {
    for (const dnnl::memory& m : layouts_)
      if (m.get_desc() == wanted) return m;
    layouts_.push_back(reorder_to(wrap(user, weight.data), wanted));
    return layouts_.back();
  }

 private:
  std::vector<dnnl::memory> layouts_;
};

// Throws dnnl::error when oneDNN cannot make the primitive.
template <typename Primitive>
std::shared_ptr<const WeightedPlan<Primitive>> make_weighted_plan(const typename Primitive::desc& desc,
                                                                  const Activation& act,
                                                                  const dnnl::memory::desc& w_user, const Mat& weight,
                                                                  ReorderedWeights& reordered, bool with_bias,
                                                                  const dnnl::memory::desc& b_md, const Mat& bias) {
  auto plan = std::make_shared<WeightedPlan<Primitive>>();
  dnnl::post_ops ops;
  plan->fused = append_activation(ops, act);
  dnnl::primitive_attr attr;
  if (plan->fused) attr.set_post_ops(ops);
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  plan->pd = typename Primitive::primitive_desc(desc, attr, dnnl_engine());
  plan->prim = Primitive(plan->pd);
  plan->weights = reordered.get(w_user, weight, plan->pd.weights_desc());
  if (with_bias) plan->bias = wrap(b_md, bias.data);
  return plan;
}

// Plans by key, shared by the threads that run one layer, with the weights
// in the layouts they chose. Input sizes can vary without end (every text
// line has its own width), so only the most recently used plans are kept.
template <typename Key, typename Plan>
class PlanCache {
 public:
  static constexpr size_t kMaxPlans = 16;

  // The plan for key, made by make(reordered weights) on first use; null when oneDNN fails.
  template <typename Make>
  std::shared_ptr<const Plan> get(const Key& key, Make make) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = plans_.begin(); it != plans_.end(); ++it) {
      if (it->first != key) continue;
      plans_.splice(plans_.begin(), plans_, it);
      return plans_.front().second;
    }
    try {
      std::shared_ptr<const Plan> plan = make(reordered_);
      plans_.emplace_front(key, plan);
      if (plans_.size() > kMaxPlans) plans_.pop_back();
      return plan;
    } catch (const dnnl::error&) {
      return nullptr;
    }
  }

 private:
  mutable std::mutex mutex_;
  mutable std::list<std::pair<Key, std::shared_ptr<const Plan>>> plans_;  // most recently used first
  mutable ReorderedWeights reordered_;
};

}  // namespace nn::cpu
