// Pooling on the device: windows with the CPU layer's pad modes, global and
// adaptive forms; one invocation per output value.
#include <algorithm>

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
    int pl = pad_left_, pr = pad_right_, pt = pad_top_, pb = pad_bottom_;
    int outw, outh;
    if (global_) {
      top.create(bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
      outw = outh = 1;
    } else if (adaptive_) {
      outw = out_w_, outh = out_h_;
      top.create(outw, outh, bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
    } else {
      int tail_w = 0, tail_h = 0;
      if (pad_mode_ == 0) {
        const int wt = (w + pl + pr - kernel_w_) % stride_w_, ht = (h + pt + pb - kernel_h_) % stride_h_;
        if (w + pl + pr >= kernel_w_ && wt != 0) tail_w = stride_w_ - wt;
        if (h + pt + pb >= kernel_h_ && ht != 0) tail_h = stride_h_ - ht;
      } else if (pad_mode_ >= 2) {
        const int wpad = std::max(kernel_w_ + (w - 1) / stride_w_ * stride_w_ - w, 0);
        const int hpad = std::max(kernel_h_ + (h - 1) / stride_h_ * stride_h_ - h, 0);
        pl = pad_mode_ == 2 ? wpad / 2 : wpad - wpad / 2;
        pt = pad_mode_ == 2 ? hpad / 2 : hpad - hpad / 2;
        pr = wpad - pl, pb = hpad - pt;
      }
      if (w + pl + pr + tail_w < kernel_w_ || h + pt + pb + tail_h < kernel_h_) return -1;
      outw = (w + pl + pr + tail_w - kernel_w_) / stride_w_ + 1;
      outh = (h + pt + pb + tail_h - kernel_h_) / stride_h_ + 1;
      top.create(outw, outh, bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
    }
    if (top.empty()) return -100;
    std::vector<vk_constant_type> k(11);
    k[0].i = w, k[1].i = h, k[2].i = static_cast<int>(bottom.cstep), k[3].i = bottom.c;
    k[4].i = outw, k[5].i = outh, k[6].i = global_ ? 1 : static_cast<int>(top.cstep);
    k[7].i = pl, k[8].i = pt, k[9].i = pr, k[10].i = pb;
    return cmd.record_pipeline(pipeline_.get(), {bottom, top}, k, outw, outh, bottom.c);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    type_ = pd.get(0, 0);
    kernel_w_ = pd.get(1, 0);
    stride_w_ = pd.get(2, 1);
    pad_left_ = pd.get(3, 0);
    global_ = pd.get(4, 0);
    pad_mode_ = pd.get(5, 0);
    include_pad_ = pd.get(6, 0);
    adaptive_ = pd.get(7, 0);
    out_w_ = pd.get(8, 0);
    kernel_h_ = pd.get(11, kernel_w_);
    stride_h_ = pd.get(12, stride_w_);
    pad_top_ = pd.get(13, pad_left_);
    pad_right_ = pd.get(14, pad_left_);
    pad_bottom_ = pd.get(15, pad_top_);
    out_h_ = pd.get(18, out_w_);
    return 0;
  }
  bool create_vulkan(const Option& opt) override {
    std::vector<vk_specialization_type> s(7);
    s[0].i = type_;
    s[1].i = kernel_w_;
    s[2].i = kernel_h_;
    s[3].i = stride_w_;
    s[4].i = stride_h_;
    s[5].i = include_pad_ ? 1 : 0;
    s[6].i = global_ ? 1 : (adaptive_ ? 2 : 0);
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kPoolingKernel, opt, s, 8, 8, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

 private:
  int type_ = 0, kernel_w_ = 0, kernel_h_ = 0, stride_w_ = 1, stride_h_ = 1;
  int pad_left_ = 0, pad_right_ = 0, pad_top_ = 0, pad_bottom_ = 0;
  int global_ = 0, pad_mode_ = 0, include_pad_ = 0, adaptive_ = 0, out_w_ = 0, out_h_ = 0;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace

Layer* create_vulkan_pooling(Layer* cpu) { return new VulkanPoolingLayer(cpu); }

}  // namespace nn
