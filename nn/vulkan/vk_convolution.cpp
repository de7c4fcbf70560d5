// Convolution, ConvolutionDepthWise, Deconvolution and DeconvolutionDepthWise
// on the device: one invocation per output value, groups and the fused
// activation included. Parameters and weights are those the CPU layer read.
#include "nn/cpu/conv_common.h"
#include "nn/model_bin.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// The buffers of every kernel here.
const char* const kWeightedBindings = R"(
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) readonly buffer weight_blob { sfp weight_data[]; };
layout (binding = 3) readonly buffer bias_blob { sfp bias_data[]; };
)";

// Constants shared by both convolution kernels (ids 0..11), push constants in the kernel.
const char* const kConvCommon = R"(
layout (constant_id = 0) const int kernel_w = 1;
layout (constant_id = 1) const int kernel_h = 1;
layout (constant_id = 2) const int dilation_w = 1;
layout (constant_id = 3) const int dilation_h = 1;
layout (constant_id = 4) const int stride_w = 1;
layout (constant_id = 5) const int stride_h = 1;
layout (constant_id = 6) const int bias_term = 0;
layout (constant_id = 7) const int act_type = 0;
layout (constant_id = 8) const float act_a = 0;
layout (constant_id = 9) const float act_b = 0;
layout (constant_id = 10) const int group = 1;
layout (constant_id = 11) const float pad_value = 0;
)";

// Each invocation computes `ocn` neighbouring output channels (4 for plain
// convolutions with a multiple of 4 outputs), so each input value is read once for all.
const char* const kConvolutionKernel = R"(
layout (constant_id = 12) const int ocn = 1;
layout (push_constant) uniform parameter {
  int w; int h; int cstep; int c; int outw; int outh; int outcstep; int outc; int pad_left; int pad_top;
} p;
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int oc0 = int(gl_GlobalInvocationID.z) * ocn;
  if (gx >= p.outw || gy >= p.outh || oc0 >= p.outc) return;
  int inc_g = p.c / group;
  int ic0 = (oc0 / (p.outc / group)) * inc_g;
  int kk = kernel_h * kernel_w;
  int wstride = inc_g * kk;
  float sum[4];
  for (int k = 0; k < ocn; k++) sum[k] = bias_term == 1 ? buffer_ld1(bias_data, oc0 + k) : 0.0;
  int wp = oc0 * wstride;
  for (int ic = 0; ic < inc_g; ic++) {
    int plane = (ic0 + ic) * p.cstep;
    for (int ky = 0; ky < kernel_h; ky++) {
      int iy = gy * stride_h + ky * dilation_h - p.pad_top;
      for (int kx = 0; kx < kernel_w; kx++) {
        int ix = gx * stride_w + kx * dilation_w - p.pad_left;
        bool inside = ix >= 0 && iy >= 0 && ix < p.w && iy < p.h;
        float v = inside ? buffer_ld1(bottom_data, plane + iy * p.w + ix) : pad_value;
        for (int k = 0; k < ocn; k++) sum[k] += v * buffer_ld1(weight_data, wp + k * wstride);
        wp++;
      }
    }
  }
  for (int k = 0; k < ocn; k++)
    buffer_st1(top_data, (oc0 + k) * p.outcstep + gy * p.outw + gx, activate(sum[k], act_type, act_a, act_b));
}
)";

// The output window (x0, y0) of the full transposed convolution; columns and
// rows past convw x convh (the output padding) hold the bias only.
const char* const kDeconvolutionKernel = R"(
layout (push_constant) uniform parameter {
  int w; int h; int cstep; int c; int outw; int outh; int outcstep; int outc; int x0; int y0; int convw; int convh;
} p;
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.outc) return;
  int sx = gx + p.x0;
  int sy = gy + p.y0;
  int inc_g = p.c / group;
  int ic0 = (gz / (p.outc / group)) * inc_g;
  float sum = 0.0;
  if (sx < p.convw && sy < p.convh) {
    for (int ic = 0; ic < inc_g; ic++) {
      int plane = (ic0 + ic) * p.cstep;
      int wp = (gz * inc_g + ic) * kernel_h * kernel_w;
      for (int ky = 0; ky < kernel_h; ky++) {
        int ty = sy - ky * dilation_h;
        if (ty < 0 || ty % stride_h != 0 || ty / stride_h >= p.h) continue;
        for (int kx = 0; kx < kernel_w; kx++) {
          int tx = sx - kx * dilation_w;
          if (tx < 0 || tx % stride_w != 0 || tx / stride_w >= p.w) continue;
          sum += buffer_ld1(bottom_data, plane + (ty / stride_h) * p.w + tx / stride_w) *
                 buffer_ld1(weight_data, wp + ky * kernel_w + kx);
        }
      }
    }
  }
  if (bias_term == 1) sum += buffer_ld1(bias_data, gz);
  buffer_st1(top_data, gz * p.outcstep + gy * p.outw + gx, activate(sum, act_type, act_a, act_b));
}
)";

// Convolutions and InnerProduct: the weights and bias the CPU layer loads, on
// the device, and the one kernel that reads them.
class VulkanWeightedLayer : public VulkanLayer {
 public:
  explicit VulkanWeightedLayer(Layer* cpu) : VulkanLayer(cpu) {}

 protected:
  bool upload_weights(bool grouped, const Option& opt) {
    Mat weight, bias;
    if (!cpu::load_conv_weights(ModelBinFromMatArray(weights().data()), p_, grouped, weight, bias)) return false;
    weight_ = upload(weight, opt);
    if (weight_.empty()) return false;
    if (p_.bias_term) {
      bias_ = upload(bias, opt);
      if (bias_.empty()) return false;
    }
    return true;
  }

  void destroy_vulkan() override {
    pipeline_.reset();
    weight_.release();
    bias_.release();
  }

  cpu::ConvParams p_;
  VkMat weight_, bias_;
  std::unique_ptr<Pipeline> pipeline_;
};

class VulkanConvolutionLayer : public VulkanWeightedLayer {
 public:
  VulkanConvolutionLayer(Layer* cpu, bool grouped, bool deconv)
      : VulkanWeightedLayer(cpu), grouped_(grouped), deconv_(deconv) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt) || bottom.dims != 3 || bottom.c != p_.num_input()) return -1;
    std::vector<vk_constant_type> k(deconv_ ? 12 : 10);
    k[0].i = bottom.w;
    k[1].i = bottom.h;
    k[2].i = static_cast<int>(bottom.cstep);
    k[3].i = bottom.c;
    int outw, outh;
    if (!deconv_) {
      int pl, pr, pt, pb;
      cpu::resolve_same_padding(bottom.w, p_.extent_w(), p_.stride_w, p_.pad_left, p_.pad_right, pl, pr);
      cpu::resolve_same_padding(bottom.h, p_.extent_h(), p_.stride_h, p_.pad_top, p_.pad_bottom, pt, pb);
      if (!cpu::conv_output_size(bottom.w, pl, pr, p_.extent_w(), p_.stride_w, outw) ||
          !cpu::conv_output_size(bottom.h, pt, pb, p_.extent_h(), p_.stride_h, outh))
        return -1;
      k[8].i = pl;
      k[9].i = pt;
    } else {
      cpu::DeconvWindow wx, wy;
      if (!cpu::deconv_window(bottom.w, p_.stride_w, p_.extent_w(), p_.output_pad_right, p_.pad_left, p_.pad_right,
                              p_.output_w, wx) ||
          !cpu::deconv_window(bottom.h, p_.stride_h, p_.extent_h(), p_.output_pad_bottom, p_.pad_top, p_.pad_bottom,
                              p_.output_h, wy))
        return -1;
      outw = wx.size;
      outh = wy.size;
      k[8].i = wx.begin;
      k[9].i = wy.begin;
      k[10].i = wx.full - p_.output_pad_right;
      k[11].i = wy.full - p_.output_pad_bottom;
    }
    if (outw <= 0 || outh <= 0) return -1;
    top.create(outw, outh, p_.num_output, bottom.elemsize, 1, cmd.blob_allocator(opt));
    if (top.empty()) return -100;
    k[4].i = outw;
    k[5].i = outh;
    k[6].i = static_cast<int>(top.cstep);
    k[7].i = p_.num_output;
    return cmd.record_pipeline(pipeline_.get(), {bottom, top, weight_, bias_}, k, outw, outh, p_.num_output / ocn_);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    return cpu::read_conv_params(pd, grouped_, deconv_, p_) ? 0 : -1;
  }

  bool create_vulkan(const Option& opt) override {
    if (!upload_weights(grouped_, opt)) return false;
    ocn_ = !deconv_ && p_.group == 1 && p_.num_output % 4 == 0 ? 4 : 1;
    std::vector<vk_specialization_type> s(13);
    s[12].i = ocn_;
    s[0].i = p_.kernel_w;
    s[1].i = p_.kernel_h;
    s[2].i = p_.dilation_w;
    s[3].i = p_.dilation_h;
    s[4].i = p_.stride_w;
    s[5].i = p_.stride_h;
    s[6].i = p_.bias_term ? 1 : 0;
    s[7].i = p_.act.type;
    s[8].f = p_.act.a;
    s[9].f = p_.act.b;
    s[10].i = p_.group;
    s[11].f = p_.pad_value;
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kActivationSource + kWeightedBindings + kConvCommon +
                                  (deconv_ ? kDeconvolutionKernel : kConvolutionKernel),
                              opt, s, 8, 8, 1);
    return pipeline_ != nullptr;
  }

 private:
  bool grouped_;
  bool deconv_;
  int ocn_ = 1;  // output channels per invocation
};

// Rows of dot products: InnerProduct over a flattened blob, or over each row
// of a 2-D blob as wide as the weights.
const char* const kInnerProductKernel = R"(
layout (constant_id = 0) const int bias_term = 0;
layout (constant_id = 1) const int act_type = 0;
layout (constant_id = 2) const float act_a = 0;
layout (constant_id = 3) const float act_b = 0;
layout (push_constant) uniform parameter { int num_input; int num_output; int rows; int plane; int cstep; } p;
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  if (gx >= p.num_output || gy >= p.rows) return;
  float sum = bias_term == 1 ? buffer_ld1(bias_data, gx) : 0.0;
  int base = gy * p.num_input;
  for (int i = 0; i < p.num_input; i++) {
    int idx = base + i;
    int at = (idx / p.plane) * p.cstep + idx % p.plane;
    sum += buffer_ld1(bottom_data, at) * buffer_ld1(weight_data, gx * p.num_input + i);
  }
  buffer_st1(top_data, gy * p.num_output + gx, activate(sum, act_type, act_a, act_b));
}
)";

class VulkanInnerProductLayer : public VulkanWeightedLayer {
 public:
  explicit VulkanInnerProductLayer(Layer* cpu) : VulkanWeightedLayer(cpu) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt)) return -1;
    int rows = 1;
    if (bottom.dims == 2 && bottom.w == num_input_) {
      rows = bottom.h;
      top.create(p_.num_output, rows, bottom.elemsize, 1, cmd.blob_allocator(opt));
    } else {
      if (static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c != num_input_) return -1;
      top.create(p_.num_output, bottom.elemsize, 1, cmd.blob_allocator(opt));
    }
    if (top.empty()) return -100;
    std::vector<vk_constant_type> k(5);
    k[0].i = num_input_;
    k[1].i = p_.num_output;
    k[2].i = rows;
    k[3].i = bottom.dims <= 2 ? bottom.w * bottom.h : bottom.w * bottom.h * bottom.d;
    k[4].i = bottom.dims <= 2 ? bottom.w * bottom.h : static_cast<int>(bottom.cstep);
    return cmd.record_pipeline(pipeline_.get(), {bottom, top, weight_, bias_}, k, p_.num_output, rows, 1);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    if (!cpu::read_inner_product_params(pd, p_)) return -1;
    num_input_ = p_.num_input();
    return 0;
  }

  bool create_vulkan(const Option& opt) override {
    if (!upload_weights(false, opt)) return false;
    std::vector<vk_specialization_type> s(4);
    s[0].i = p_.bias_term ? 1 : 0;
    s[1].i = p_.act.type;
    s[2].f = p_.act.a;
    s[3].f = p_.act.b;
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kActivationSource + kWeightedBindings + kInnerProductKernel,
                              opt, s, 64, 1, 1);
    return pipeline_ != nullptr;
  }

 private:
  int num_input_ = 0;
};

}  // namespace

Layer* create_vulkan_convolution(Layer* cpu, bool grouped, bool deconv) {
  return new VulkanConvolutionLayer(cpu, grouped, deconv);
}
Layer* create_vulkan_inner_product(Layer* cpu) { return new VulkanInnerProductLayer(cpu); }

}  // namespace nn
