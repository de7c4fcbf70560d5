#pragma once
// Sums and maxima of more terms than one shader invocation should loop over.
// A software device stops every shader loop after 65,535 iterations in all,
// and on a real device one invocation working through a whole plane keeps
// the rest idle. So a kernel of such a reduction hands each value to a
// workgroup: its invocations take strided shares of the value's terms and
// combine them in shared memory (kGroupReduceSource). A value of more than
// kChunkTerms terms is split over several workgroups, each writing a float
// partial, and a second pass (kCombinePartialsKernel) combines the partials.
// Kernels that split some other way (input channels) use the same pass.
#include <cstddef>
#include <string>
#include <vector>

#include "nn/cpu/activation.h"
#include "nn/option.h"
#include "nn/vulkan/gpu_info.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"

namespace nn {

// What the loops of one invocation may run in all, counting every loop's
// iterations as if none were unrolled: half of the software device's bound.
constexpr int kLoopBudget = 32768;
// The terms one workgroup reduces. Any int-sized extent then splits into at
// most 32,768 partials, so the combining loop stays within the budget too.
constexpr int kChunkTerms = 65536;

// The workgroup size of reduction kernels on this device: the largest power
// of two up to 256 within its workgroup size, invocation and shared-memory
// limits (one float per invocation); 0 when that is below 32, which no
// conforming device reports.
int reduction_group_size(const GpuInfo& info);

// GLSL, after kShaderHeader, for kernels of a reduction_group_size() wide
// workgroup (x only):
//   int group_index(): this workgroup's number in a record_groups dispatch;
//   float group_reduce(float v, bool take_max): the sum, or the maximum, of
//     v over the workgroup, for every invocation. Every invocation of the
//     workgroup must call it, so none may return before.
extern const char* const kGroupReduceSource;

// Records `groups` workgroups of pipeline.local_size_x invocations (in rows,
// so large counts stay within the device's group counts).
int record_groups(VkCompute& cmd, const Pipeline& pipeline, const std::vector<VkMat>& bindings,
                  const std::vector<vk_constant_type>& constants, size_t groups);

// Float storage for `count` partials, from opt's blob allocator; empty when
// it cannot be had.
VkMat create_partials(size_t count, VkCompute& cmd, const Option& opt);

// The second pass, one invocation per output value s < sets: partials holds
// `chunks` floats per value (s * chunks + k); their sum or maximum, plus
// bias[(s / bias_div) % bias_mod] with bias_term, activated, is stored at
// (s / plane) * cstep + s % plane of top.
struct PartialsLayout {
  int sets = 0;
  int chunks = 1;
  int plane = 1;
  int cstep = 1;
  int bias_div = 1;
  int bias_mod = 1;
};
// The pass's whole GLSL source and its specialisations.
std::string combine_partials_source();
std::vector<vk_specialization_type> combine_specializations(bool take_max, bool bias_term,
                                                            const cpu::Activation& act = {});
int record_combine(VkCompute& cmd, const Pipeline& pipeline, const VkMat& partials, const VkMat& top, const VkMat& bias,
                   const PartialsLayout& layout);

}  // namespace nn
