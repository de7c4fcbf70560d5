// Pooling on the device: windows with the CPU layer's pad modes, global and
// adaptive forms; one invocation per output value.
#include "nn/cpu/pooling_window.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

const char* const kPoolingKernel = R"(
layout (constant_id = 0) const int pool_type = 0;
layout (constant_id = 1) const int kernel_w = 1;
layout (constant_id = 2) const int kernel_h = 1;
layout (constant_id = 3) const int stride_w = 1;
layout (constant_id = 4) const int stride_h = 1;
layout (constant_id = 5) const int include_pad = 0;
layout (constant_id = 6) const int form = 0;  // 0 window, 1 global, 2 adaptive
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (push_constant) uniform parameter {
  int w; int h; int cstep; int c; int outw; int outh; int outcstep; int pl; int pt; int pr; int pb;
} p;
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.c) return;
  int x0, x1, y0, y1, count;
  if (form == 1) {
    x0 = 0; x1 = p.w; y0 = 0; y1 = p.h;
    count = p.w * p.h;
  } else if (form == 2) {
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
  int plane = gz * p.cstep;
  float acc = pool_type == 0 ? -3.402823466e+38 : 0.0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      float v = buffer_ld1(bottom_data, plane + y * p.w + x);
      acc = pool_type == 0 ? max(acc, v) : acc + v;
    }
  if (pool_type == 1) acc = count > 0 ? acc / float(count) : 0.0;
  buffer_st1(top_data, gz * p.outcstep + gy * p.outw + gx, acc);
}
)";

class VulkanPoolingLayer : public VulkanLayer {
 public:
  explicit VulkanPoolingLayer(Layer* cpu) : VulkanLayer(cpu) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt) || bottom.dims != 3) return -1;
    const int w = bottom.w, h = bottom.h;
    cpu::PoolingWindow win;  // the global form: one window, no pads
    if (p_.global) {
      top.create(bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
      win.outw = win.outh = 1;
    } else {
      if (!cpu::pooling_window(p_, w, h, win)) return -1;
      top.create(win.outw, win.outh, bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
    }
    if (top.empty()) return -100;
    std::vector<vk_constant_type> k(11);
    k[0].i = w, k[1].i = h, k[2].i = static_cast<int>(bottom.cstep), k[3].i = bottom.c;
    k[4].i = win.outw, k[5].i = win.outh, k[6].i = p_.global ? 1 : static_cast<int>(top.cstep);
    k[7].i = win.pad_left, k[8].i = win.pad_top, k[9].i = win.pad_right, k[10].i = win.pad_bottom;
    return cmd.record_pipeline(pipeline_.get(), {bottom, top}, k, win.outw, win.outh, bottom.c);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_pooling_params(pd, p_) ? 0 : -1; }
  bool create_vulkan(const Option& opt) override {
    std::vector<vk_specialization_type> s(7);
    s[0].i = p_.type;
    s[1].i = p_.kernel_w;
    s[2].i = p_.kernel_h;
    s[3].i = p_.stride_w;
    s[4].i = p_.stride_h;
    s[5].i = p_.include_pad ? 1 : 0;
    s[6].i = p_.global ? 1 : (p_.adaptive ? 2 : 0);
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kPoolingKernel, opt, s, 8, 8, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

 private:
  cpu::PoolingParams p_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace

Layer* create_vulkan_pooling(Layer* cpu) { return new VulkanPoolingLayer(cpu); }

}  // namespace nn
