#pragma once
// Shared pieces for the layers that run on oneDNN: the engine, Mat wrapping,
// fused activations as post-ops, and running a primitive with its scratchpad.
#include <oneapi/dnnl/dnnl.hpp>
#include <unordered_map>

#include "nn/cpu/activation.h"
#include "nn/mat.h"
#include "nn/option.h"

namespace nn::cpu {

dnnl::engine& dnnl_engine();

// A 4-D (n=1, c, h, w) descriptor of a planar Mat, honouring its channel step.
dnnl::memory::desc planar_desc(int c, int h, int w, size_t cstep);
dnnl::memory wrap(const dnnl::memory::desc& md, const void* data);

// Adds the activation as a post-op when oneDNN has it; false when the caller
// must apply it itself.
bool append_activation(dnnl::post_ops& ops, const Activation& act);

// Runs prim with args, reordering src from the user layout and dst back to it
// when the primitive chose other layouts. Uses opt.num_threads threads.
void run_primitive(const dnnl::primitive& prim, const dnnl::primitive_desc_base& pd,
                   std::unordered_map<int, dnnl::memory> args, const dnnl::memory& user_src,
                   const dnnl::memory& user_dst, const Option& opt);

// Reorders user weights into the layout a primitive wants.
dnnl::memory reorder_to(const dnnl::memory& user, const dnnl::memory::desc& wanted);

}  // namespace nn::cpu
