#pragma once
// Shared pieces for the layers that run on oneDNN: the engine, Mat layouts as
// memory descriptors, fused activations as post-ops, and running a primitive.
//
// Between oneDNN layers a blob may stay in the blocked layout the primitive
// chose (nChw4c/8c/16c as element pack 4/8/16, nhwc as one channel packing all
// C values), which saves two reorders per layer; the network unpacks it for
// layers that want plain planes.
#include <oneapi/dnnl/dnnl.hpp>
#include <unordered_map>

#include "nn/cpu/activation.h"
#include "nn/mat.h"
#include "nn/option.h"

namespace nn::cpu {

dnnl::engine& dnnl_engine();

// oneDNN (OpenMP runtime) must create and run a primitive with the same thread
// count; this sets it for a scope and restores the caller's afterwards.
class ThreadScope {
 public:
  explicit ThreadScope(int threads);
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

 private:
  int saved_;
};

// A 4-D (n=1, c, h, w) descriptor of a 3-D float Mat in any layout above.
dnnl::memory::desc mat_desc(const Mat& m);
dnnl::memory wrap(const dnnl::memory::desc& md, const void* data);

// An output Mat of c x h x w in the layout oneDNN chose when a Mat can hold it
// (and packing is allowed), else plain.
void create_output(Mat& m, const dnnl::memory::desc& chosen, int c, int h, int w, const Option& opt);

// Adds the activation as a post-op when oneDNN has it; false when the caller
// must apply it itself.
bool append_activation(dnnl::post_ops& ops, const Activation& act);

// Runs prim, reordering src and dst from and to the user's memory when the
// primitive works in other layouts.
void run_primitive(const dnnl::primitive& prim, const dnnl::primitive_desc_base& pd,
                   std::unordered_map<int, dnnl::memory> args, const dnnl::memory& user_src,
                   const dnnl::memory& user_dst);
void run_primitive(const dnnl::primitive& prim, const dnnl::primitive_desc_base& pd,
                   std::unordered_map<int, dnnl::memory> args, const Mat& src, Mat& dst);

// Reorders user weights into the layout a primitive wants.
dnnl::memory reorder_to(const dnnl::memory& user, const dnnl::memory::desc& wanted);

}  // namespace nn::cpu
