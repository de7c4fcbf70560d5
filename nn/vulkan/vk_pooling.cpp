// Pooling on the device: windows with the CPU layer's pad modes, global and
// adaptive forms. Small windows take one invocation per output value; larger
// ones a workgroup per output value (split over several, with a second pass,
// past kChunkTerms terms).
#include <algorithm>
#include <climits>

#include "nn/cpu/pooling_window.h"
#include "nn/vulkan/glsl_constants.h"
#include "nn/vulkan/vk_group_reduce.h"
#include "nn/vulkan/vulkan_device.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// Windows up to this many values take one invocation per output value.
constexpr long long kInvocationWindow = 1024;

// Which windows the kernel takes.
enum class PoolingForm { kWindow = 0, kGlobal = 1, kAdaptive = 2 };

// These names give the kernels the same numbers as the C++ enums that fill pool_type and form.
std::string pooling_constants() {
  return glsl_constants({{"POOL_MAX", PoolingType::kMax},
                         {"POOL_AVERAGE", PoolingType::kAverage},
                         {"FORM_GLOBAL", PoolingForm::kGlobal},
                         {"FORM_ADAPTIVE", PoolingForm::kAdaptive}});
}

// The window of output (gx, gy), clipped to the input, and the count an
// average divides by.
const char* const kPoolingCommon = R"(
layout (constant_id = 0) const int pool_type = 0;
layout (constant_id = 1) const int kernel_w = 1;
layout (constant_id = 2) const int kernel_h = 1;
layout (constant_id = 3) const int stride_w = 1;
layout (constant_id = 4) const int stride_h = 1;
layout (constant_id = 5) const int include_pad = 0;
layout (constant_id = 6) const int form = 0;
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) writeonly buffer partial_blob { float partials[]; };
layout (push_constant) uniform parameter {
  int w; int h; int cstep; int c; int outw; int outh; int outcstep; int pl; int pt; int pr; int pb; int chunks;
} p;
const float lowest = -3.402823466e+38;
void pooling_window(int gx, int gy, out int x0, out int x1, out int y0, out int y1, out int count) {
  if (form == FORM_GLOBAL) {
    x0 = 0; x1 = p.w; y0 = 0; y1 = p.h;
    count = p.w * p.h;
  } else if (form == FORM_ADAPTIVE) {
    y0 = gy * p.h / p.outh; y1 = ((gy + 1) * p.h + p.outh - 1) / p.outh;
    x0 = gx * p.w / p.outw; x1 = ((gx + 1) * p.w + p.outw - 1) / p.outw;
    count = (x1 - x0) * (y1 - y0);
  } else {
    int wy0 = gy * stride_h - p.pt, wy1 = wy0 + kernel_h;
    int wx0 = gx * stride_w - p.pl, wx1 = wx0 + kernel_w;
    x0 = max(wx0, 0); x1 = min(wx1, p.w); y0 = max(wy0, 0); y1 = min(wy1, p.h);
    count = (x1 - x0) * (y1 - y0);
    if (include_pad == 1)
      count = (min(wx1, p.w + p.pr) - max(wx0, -p.pl)) * (min(wy1, p.h + p.pb) - max(wy0, -p.pt));
  }
}
float pooled(float acc, int count) { return pool_type == POOL_AVERAGE ? (count > 0 ? acc / float(count) : 0.0) : acc; }
)";

// Each invocation loops over its whole clipped window, which is at most 1024 values here. An empty
// window stores lowest under max and 0 under average, through pooled.
const char* const kInvocationPoolingKernel = R"(
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.c) return;
  int x0, x1, y0, y1, count;
  pooling_window(gx, gy, x0, x1, y0, y1, count);
  int plane = gz * p.cstep;
  float acc = pool_type == POOL_MAX ? lowest : 0.0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      float v = buffer_ld1(bottom_data, plane + y * p.w + x);
      acc = pool_type == POOL_MAX ? max(acc, v) : acc + v;
    }
  buffer_st1(top_data, gz * p.outcstep + gy * p.outw + gx, pooled(acc, count));
}
)";

// Workgroup g reduces chunk g % chunks of output value g / chunks (channel
// by channel, rows of outw), window values numbered row by row.
const char* const kGroupPoolingKernel = R"(
layout (constant_id = 7) const int chunk_terms = 65536;
void main() {
  int g = group_index();
  int outplane = p.outw * p.outh;
  if (g >= p.c * outplane * p.chunks) return;  // the whole workgroup
  int value = g / p.chunks;
  int chunk = g % p.chunks;
  int gz = value / outplane;
  int gy = (value % outplane) / p.outw;
  int gx = value % p.outw;
  int x0, x1, y0, y1, count;
  pooling_window(gx, gy, x0, x1, y0, y1, count);
  // A window wholly in the padding has no values (and may have two negative extents).
  int ww = max(x1 - x0, 0);
  int first = chunk * chunk_terms;
  int end = min(first + chunk_terms, ww * max(y1 - y0, 0));
  int base = gz * p.cstep + y0 * p.w + x0;
  float acc = pool_type == POOL_MAX ? lowest : 0.0;
  bool whole_rows = ww == p.w;  // the values lie one after another
  for (int k = first + int(gl_LocalInvocationID.x); k < end; k += int(gl_WorkGroupSize.x)) {
    float v = buffer_ld1(bottom_data, base + (whole_rows ? k : (k / ww) * p.w + k % ww));
    acc = pool_type == POOL_MAX ? max(acc, v) : acc + v;
  }
  acc = group_reduce(acc, pool_type == POOL_MAX);
  if (gl_LocalInvocationID.x != 0) return;
  // An average's parts are divided each, so the second pass only adds.
  if (p.chunks == 1) {
    buffer_st1(top_data, gz * p.outcstep + gy * p.outw + gx, pooled(acc, count));
  } else {
    partials[g] = pooled(acc, count);
  }
}
)";

// forward chooses among three pipelines by window size. create_vulkan builds only those the window
// form can need, but global and adaptive forms build all three, because their windows depend on
// the input.
class VulkanPoolingLayer : public VulkanLayer {
 public:
  explicit VulkanPoolingLayer(Layer* cpu) : VulkanLayer(cpu) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt) || bottom.dims != 3) return kFailed;
    const int w = bottom.w, h = bottom.h;
    // Default-constructed, it has no pads and the 1x1 output the global form needs.
    cpu::PoolingWindow win;  // the global form: one window, no pads
    long long window = 0;    // the most values a window holds
    if (p_.global) {
      top.create(bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
      win.outw = win.outh = 1;
      window = static_cast<long long>(w) * h;
    } else {
      if (!cpu::pooling_window(p_, w, h, win)) return kFailed;
      top.create(win.outw, win.outh, bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
      // An adaptive window is bounded by the extent divided by the output size, plus 2. Example: h
      // 10 and outh 3 give rows 3 to 6 for gy 1, which is 4 rows within 10/3 + 2 = 5.
      window = p_.adaptive ? (static_cast<long long>(w) / win.outw + 2) * (h / win.outh + 2)
                           : static_cast<long long>(p_.kernel_w) * p_.kernel_h;
    }
    if (top.empty()) return kNoBlob;
    std::vector<vk_constant_type> k(12);
    k[0].i = w, k[1].i = h, k[2].i = static_cast<int>(bottom.cstep), k[3].i = bottom.c;
    // A global output is 1-D with one value per channel, so the channel stride is 1.
    k[4].i = win.outw, k[5].i = win.outh, k[6].i = p_.global ? 1 : static_cast<int>(top.cstep);
    k[7].i = win.pad_left, k[8].i = win.pad_top, k[9].i = win.pad_right, k[10].i = win.pad_bottom;
    if (window <= kInvocationWindow) {
      // chunks is set, but only the group kernel reads it. The partial binding is empty because
      // this kernel never writes it.
      k[11].i = 1;
      return cmd.record_pipeline(invocation_pipeline_.get(), {bottom, top, VkMat()}, k, win.outw, win.outh, bottom.c);
    }
    const long long values = static_cast<long long>(win.outw) * win.outh * bottom.c;
    // The whole plane caps the estimate. Example: a 300x300 global input is 90000 terms, which is
    // 2 chunks; a 512x512 kernel on a 100x100 input is 1 chunk.
    const long long chunks = (std::min(window, static_cast<long long>(w) * h) + kChunkTerms - 1) / kChunkTerms;
    // The group kernel numbers workgroups and partials as int.
    if (values * chunks > INT_MAX) return kFailed;
    k[11].i = static_cast<int>(chunks);
    // With one chunk the group kernel stores straight into top. Workgroups past the count return
    // as whole groups, which keeps group_reduce's barriers uniform.
    if (chunks == 1) return record_groups(cmd, *group_pipeline_, {bottom, top, VkMat()}, k, values);
    // Partial g = value * chunks + chunk, the layout the combine pass reads as s * chunks + k.
    VkMat partials = create_partials(values * chunks, cmd, opt);
    if (partials.empty()) return kNoBlob;
    PartialsLayout layout;
    layout.sets = static_cast<int>(values);
    layout.chunks = static_cast<int>(chunks);
    layout.plane = win.outw * win.outh;
    // With the global form, plane 1 and cstep 1 store value s at s.
    layout.cstep = k[6].i;
    if (record_groups(cmd, *group_pipeline_, {bottom, top, partials}, k, values * chunks) != 0) return kFailed;
    // Each chunk's partial is already divided by the full count, so adding them gives the average.
    // Example: (sumA + sumB) / count. Maxima combine directly.
    return record_combine(cmd, *combine_pipeline_, partials, top, VkMat(), layout);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_pooling_params(pd, p_) ? kOk : kFailed; }
  bool create_vulkan(const Option& opt) override {
    const int group = reduction_group_size(vkdev->info());
    // Without a usable width the layer cannot run on this device.
    if (group == 0) return false;
    std::vector<vk_specialization_type> s(8);
    s[0].i = static_cast<int>(p_.type);
    s[1].i = p_.kernel_w;
    s[2].i = p_.kernel_h;
    s[3].i = p_.stride_w;
    s[4].i = p_.stride_h;
    s[5].i = p_.include_pad ? 1 : 0;
    const PoolingForm form = p_.adaptive ? PoolingForm::kAdaptive : PoolingForm::kWindow;
    s[6].i = static_cast<int>(p_.global ? PoolingForm::kGlobal : form);
    // The kernel's chunk size must equal kChunkTerms, which forward uses to count chunks.
    s[7].i = kChunkTerms;
    // Only the window form's windows are known before the input is.
    const bool known = !p_.global && !p_.adaptive;
    const long long window = static_cast<long long>(p_.kernel_w) * p_.kernel_h;
    const std::string common = std::string(kShaderHeader) + pooling_constants() + kPoolingCommon;
    // Example: a 3x3 kernel builds only this pipeline, 64x64 only the group pipeline, and 300x300
    // the group and combine pipelines.
    if (!known || window <= kInvocationWindow) {
      invocation_pipeline_ = make_pipeline(common + kInvocationPoolingKernel, opt, s, 8, 8, 1);
      if (!invocation_pipeline_) return false;
    }
    if (!known || window > kInvocationWindow) {
      // The local x is the reduction width, which group_reduce's shared array and halving loop
      // take from gl_WorkGroupSize.x.
      group_pipeline_ = make_pipeline(common + kGroupReduceSource + kGroupPoolingKernel, opt, s, group, 1, 1);
      if (!group_pipeline_) return false;
    }
    if (!known || window > kChunkTerms) {
      combine_pipeline_ = make_pipeline(combine_partials_source(), opt,
                                        combine_specializations(p_.type == PoolingType::kMax, false), 64, 1, 1);
      if (!combine_pipeline_) return false;
    }
    return true;
  }
  void destroy_vulkan() override {
    invocation_pipeline_.reset();
    group_pipeline_.reset();
    combine_pipeline_.reset();
  }

 private:
  cpu::PoolingParams p_;
  std::unique_ptr<Pipeline> invocation_pipeline_;
  std::unique_ptr<Pipeline> group_pipeline_;
  std::unique_ptr<Pipeline> combine_pipeline_;
};

}  // namespace

Layer* create_vulkan_pooling(Layer* cpu) { return new VulkanPoolingLayer(cpu); }

}  // namespace nn
