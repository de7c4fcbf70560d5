/*
 * Helpers that reduction kernels share. reduction_group_size picks a power-of-two workgroup width
 * from the device limits. kGroupReduceSource folds one value per invocation in shared memory.
 * record_groups spreads many workgroups over rows of 4096. create_partials,
 * combine_partials_source, combine_specializations and record_combine set up the second pass,
 * which folds per-chunk float partials into output values. A caller records its group pipeline
 * through record_groups first, then the combine pass on the same VkCompute.
 */
#include "nn/vulkan/vk_group_reduce.h"

#include <algorithm>
#include <climits>

#include "nn/vulkan/vulkan_layers.h"

namespace nn {

// Shared memory is divided by 4 because each invocation stores one float. Example: limits 1024,
// 1024 and 32768 bytes give cap = min(256, 1024, 1024, 8192) = 256. A width limit of 200 gives
// 128.
int reduction_group_size(const GpuInfo& info) {
  const auto& limits = info.limits;
  const std::uint32_t cap = std::min({256u, limits.maxComputeWorkGroupSize[0], limits.maxComputeWorkGroupInvocations,
                                      limits.maxComputeSharedMemorySize / 4u});
  std::uint32_t size = 1;
  while (size * 2 <= cap) size *= 2;
  // The shader's halving loop only reaches every slot when the width is a power of two. A cap
  // below 32, down to 0 (size stays 1), yields 0.
  return size >= 32 ? static_cast<int>(size) : 0;
}

// group_index flattens the rows of record_groups: workgroup (x 5, y 2) in rows of 4096 is number
// 8197. Each halving step needs its own barrier so that the next step reads finished sums.
const char* const kGroupReduceSource = R"(
int group_index() { return int(gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x); }
shared float group_values[gl_WorkGroupSize.x];
float group_reduce(float v, bool take_max) {
  uint i = gl_LocalInvocationID.x;
  group_values[i] = v;
  barrier();
  for (uint s = gl_WorkGroupSize.x / 2u; s > 0u; s >>= 1u) {
    if (i < s) {
      float o = group_values[i + s];
      group_values[i] = take_max ? max(group_values[i], o) : group_values[i] + o;
    }
    barrier();
  }
  return group_values[0];
}
)";

int record_groups(VkCompute& cmd, const Pipeline& pipeline, const std::vector<VkMat>& bindings,
                  const std::vector<vk_constant_type>& constants, size_t groups) {
  constexpr size_t kRow = 4096;
  // Example: 10000 groups need 3 rows of 4096, which is 12288 workgroups. The 2288 extra must
  // return as whole workgroups.
  const size_t rows = (groups + kRow - 1) / kRow;
  if (groups == 0 || rows > static_cast<size_t>(INT_MAX)) return kFailed;
  // Fewer than 4096 groups make one row exactly that wide.
  const int width = static_cast<int>(std::min(groups, kRow) * pipeline.local_size_x);
  return cmd.record_pipeline(&pipeline, bindings, constants, width, static_cast<int>(rows), 1);
}

// A zero or over-int count skips create, so the result is empty, just as when the allocator fails.
VkMat create_partials(size_t count, VkCompute& cmd, const Option& opt) {
  VkMat m;
  if (count > 0 && count <= static_cast<size_t>(INT_MAX))
    m.create(static_cast<int>(count), 4u, 1, cmd.blob_allocator(opt));
  return m;
}

namespace {

// Example: chunks 3 and s 2 fold partials 6 to 8. With plane 12 and cstep 16, s 13 is stored at
// 17, which skips the padding between planes.
const char* const kCombinePartialsKernel = R"(
layout (constant_id = 0) const int take_max = 0;
layout (constant_id = 1) const int bias_term = 0;
layout (constant_id = 2) const int act_type = 0;
layout (constant_id = 3) const float act_a = 0;
layout (constant_id = 4) const float act_b = 0;
layout (binding = 0) readonly buffer partial_blob { float partials[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) readonly buffer bias_blob { sfp bias_data[]; };
layout (push_constant) uniform parameter {
  int chunks; int plane; int cstep; int bias_div; int bias_mod; int n; int width;
} p;
void main() {
  int s = flat_index(p.width, p.n);
  if (s < 0) return;
  int base = s * p.chunks;
  float v = partials[base];
  for (int k = 1; k < p.chunks; k++) v = take_max == 1 ? max(v, partials[base + k]) : v + partials[base + k];
  if (bias_term == 1) v += buffer_ld1(bias_data, (s / p.bias_div) % p.bias_mod);
  buffer_st1(top_data, (s / p.plane) * p.cstep + s % p.plane, activate(v, act_type, act_a, act_b));
}
)";

}  // namespace

std::string combine_partials_source() {
  return std::string(kShaderHeader) + activation_source() + kFlatIndexSource + kCombinePartialsKernel;
}

// The slots must match constant_id 0 to 4 of the kernel.
std::vector<vk_specialization_type> combine_specializations(bool take_max, bool bias_term, const cpu::Activation& act) {
  std::vector<vk_specialization_type> s(5);
  s[0].i = take_max ? 1 : 0;
  s[1].i = bias_term ? 1 : 0;
  s[2].i = act.type;
  s[3].f = act.a;
  s[4].f = act.b;
  return s;
}

int record_combine(VkCompute& cmd, const Pipeline& pipeline, const VkMat& partials, const VkMat& top, const VkMat& bias,
                   const PartialsLayout& l) {
  std::vector<vk_constant_type> k(5);
  // These are in the order of the kernel's parameter block.
  k[0].i = l.chunks, k[1].i = l.plane, k[2].i = l.cstep, k[3].i = l.bias_div, k[4].i = l.bias_mod;
  return record_flat(cmd, pipeline, {partials, top, bias}, static_cast<size_t>(l.sets), k);
}

}  // namespace nn
