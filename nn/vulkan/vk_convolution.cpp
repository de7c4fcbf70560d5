// Convolution, ConvolutionDepthWise, Deconvolution and DeconvolutionDepthWise
// on the device: one invocation per output value, groups and the fused
// activation included; InnerProduct likewise, or a workgroup per output value
// over a long input. Parameters and weights are those the CPU layer read.
//
// An invocation's loops over many input channels would run past the loop
// budget: the channels are then split into slices, each dispatch invocation
// summing one slice into a float partial, and a second pass adds the slices,
// the bias and the activation.
#include <algorithm>
#include <climits>

#include "nn/cpu/conv_common.h"
#include "nn/model_bin.h"
#include "nn/vulkan/vk_group_reduce.h"
#include "nn/vulkan/vulkan_device.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// The buffers of every kernel here.
const char* const kWeightedBindings = R"(
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) readonly buffer weight_blob { sfp weight_data[]; };
layout (binding = 3) readonly buffer bias_blob { sfp bias_data[]; };
layout (binding = 4) writeonly buffer partial_blob { float partials[]; };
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

// Output value oc of slice `slice` out of p.slices: the finished value, or
// the slice's partial sum. After the push constants.
const char* const kConvOutput = R"(
void store_output(int oc, int gx, int gy, int slice, float sum) {
  if (p.slices == 1) {
    buffer_st1(top_data, oc * p.outcstep + gy * p.outw + gx, activate(sum, act_type, act_a, act_b));
  } else {
    partials[((oc * p.outh + gy) * p.outw + gx) * p.slices + slice] = sum;
  }
}
)";

// Each invocation computes `ocn` neighbouring output channels (4 for plain
// convolutions with a multiple of 4 outputs), so each input value is read
// once for all; invocation z covers output channel group z % groups of
// input-channel slice z / groups.
const char* const kConvolutionParams = R"(
layout (constant_id = 12) const int ocn = 1;
layout (push_constant) uniform parameter {
  int w; int h; int cstep; int c; int outw; int outh; int outcstep; int outc; int pad_left; int pad_top;
  int ic_slice; int slices;
} p;
)";
const char* const kConvolutionKernel = R"(
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int oc_groups = p.outc / ocn;
  int slice = int(gl_GlobalInvocationID.z) / oc_groups;
  int oc0 = (int(gl_GlobalInvocationID.z) % oc_groups) * ocn;
  if (gx >= p.outw || gy >= p.outh || slice >= p.slices) return;
  int inc_g = p.c / group;
  int ic0 = (oc0 / (p.outc / group)) * inc_g;
  int ic_begin = slice * p.ic_slice;
  int ic_end = min(ic_begin + p.ic_slice, inc_g);
  int kk = kernel_h * kernel_w;
  int wstride = inc_g * kk;
  float sum[4];
  for (int k = 0; k < ocn; k++) sum[k] = bias_term == 1 && p.slices == 1 ? buffer_ld1(bias_data, oc0 + k) : 0.0;
  int wp = oc0 * wstride + ic_begin * kk;
  for (int ic = ic_begin; ic < ic_end; ic++) {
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
  for (int k = 0; k < ocn; k++) store_output(oc0 + k, gx, gy, slice, sum[k]);
}
)";

// The output window (x0, y0) of the full transposed convolution; columns and
// rows past convw x convh (the output padding) hold the bias only.
// Invocation z covers output channel z % outc of input-channel slice z / outc.
const char* const kDeconvolutionParams = R"(
layout (push_constant) uniform parameter {
  int w; int h; int cstep; int c; int outw; int outh; int outcstep; int outc; int x0; int y0; int convw; int convh;
  int ic_slice; int slices;
} p;
)";
const char* const kDeconvolutionKernel = R"(
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int slice = int(gl_GlobalInvocationID.z) / p.outc;
  int gz = int(gl_GlobalInvocationID.z) % p.outc;
  if (gx >= p.outw || gy >= p.outh || slice >= p.slices) return;
  int sx = gx + p.x0;
  int sy = gy + p.y0;
  int inc_g = p.c / group;
  int ic0 = (gz / (p.outc / group)) * inc_g;
  int ic_end = min((slice + 1) * p.ic_slice, inc_g);
  float sum = 0.0;
  if (sx < p.convw && sy < p.convh) {
    for (int ic = slice * p.ic_slice; ic < ic_end; ic++) {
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
  if (bias_term == 1 && p.slices == 1) sum += buffer_ld1(bias_data, gz);
  store_output(gz, gx, gy, slice, sum);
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

  // The pass that adds up split sums, then the bias and the activation.
  bool create_combine(const Option& opt) {
    combine_pipeline_ =
        make_pipeline(combine_partials_source(), opt, combine_specializations(false, p_.bias_term, p_.act), 64, 1, 1);
    return combine_pipeline_ != nullptr;
  }

  void destroy_vulkan() override {
    pipeline_.reset();
    combine_pipeline_.reset();
    weight_.release();
    bias_.release();
  }

  cpu::ConvParams p_;
  VkMat weight_, bias_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<Pipeline> combine_pipeline_;  // only where sums are split
};

class VulkanConvolutionLayer : public VulkanWeightedLayer {
 public:
  VulkanConvolutionLayer(Layer* cpu, bool grouped, bool deconv)
      : VulkanWeightedLayer(cpu), grouped_(grouped), deconv_(deconv) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt) || bottom.dims != 3 || bottom.c != p_.num_input()) return kFailed;
    std::vector<vk_constant_type> k(deconv_ ? 14 : 12);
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
        return kFailed;
      k[8].i = pl;
      k[9].i = pt;
    } else {
      cpu::DeconvWindow wx, wy;
      if (!cpu::deconv_window(bottom.w, p_.stride_w, p_.extent_w(), p_.output_pad_right, p_.pad_left, p_.pad_right,
                              p_.output_w, wx) ||
          !cpu::deconv_window(bottom.h, p_.stride_h, p_.extent_h(), p_.output_pad_bottom, p_.pad_top, p_.pad_bottom,
                              p_.output_h, wy))
        return kFailed;
      outw = wx.size;
      outh = wy.size;
      k[8].i = wx.begin;
      k[9].i = wy.begin;
      k[10].i = wx.full - p_.output_pad_right;
      k[11].i = wy.full - p_.output_pad_bottom;
    }
    if (outw <= 0 || outh <= 0) return kFailed;
    top.create(outw, outh, p_.num_output, bottom.elemsize, 1, cmd.blob_allocator(opt));
    if (top.empty()) return kNoBlob;
    k[4].i = outw;
    k[5].i = outh;
    k[6].i = static_cast<int>(top.cstep);
    k[7].i = p_.num_output;
    k[k.size() - 2].i = ic_slice_;
    k[k.size() - 1].i = slices_;
    const int oc_groups = p_.num_output / ocn_;
    if (slices_ == 1)
      return cmd.record_pipeline(pipeline_.get(), {bottom, top, weight_, bias_, VkMat()}, k, outw, outh, oc_groups);
    PartialsLayout layout;
    layout.plane = layout.bias_div = outw * outh;
    layout.sets = p_.num_output * layout.plane;
    layout.chunks = slices_;
    layout.cstep = static_cast<int>(top.cstep);
    layout.bias_mod = p_.num_output;
    VkMat partials = create_partials(static_cast<size_t>(layout.sets) * slices_, cmd, opt);
    if (partials.empty()) return kNoBlob;
    if (cmd.record_pipeline(pipeline_.get(), {bottom, top, weight_, bias_, partials}, k, outw, outh,
                            oc_groups * slices_) != 0)
      return kFailed;
    return record_combine(cmd, *combine_pipeline_, partials, top, bias_, layout);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    return cpu::read_conv_params(pd, grouped_, deconv_, p_) ? kOk : kFailed;
  }

  bool create_vulkan(const Option& opt) override {
    if (!upload_weights(grouped_, opt)) return false;
    ocn_ = !deconv_ && p_.group == 1 && p_.num_output % 4 == 0 ? 4 : 1;
    // Iterations per input channel of every loop, as if none were unrolled.
    const long long per_channel = static_cast<long long>(p_.kernel_h) * (p_.kernel_w * (ocn_ + 1LL) + 1) + 1;
    const long long inc_g = p_.num_input() / p_.group;
    ic_slice_ = static_cast<int>(std::clamp(kLoopBudget / per_channel, 1LL, std::max(inc_g, 1LL)));
    slices_ = static_cast<int>((inc_g + ic_slice_ - 1) / ic_slice_);
    if (slices_ > 1 && !create_combine(opt)) return false;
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
    pipeline_ = make_pipeline(std::string(kShaderHeader) + activation_source() + kWeightedBindings + kConvCommon +
                                  (deconv_ ? std::string(kDeconvolutionParams) + kConvOutput + kDeconvolutionKernel
                                           : std::string(kConvolutionParams) + kConvOutput + kConvolutionKernel),
                              opt, s, 8, 8, 1);
    return pipeline_ != nullptr;
  }

 private:
  bool grouped_;
  bool deconv_;
  int ocn_ = 1;       // output channels per invocation
  int ic_slice_ = 1;  // input channels per slice
  int slices_ = 1;
};

// Rows of dot products: InnerProduct over a flattened blob, or over each row
// of a 2-D blob as wide as the weights. Input value i of row r.
const char* const kInnerProductCommon = R"(
layout (constant_id = 0) const int bias_term = 0;
layout (constant_id = 1) const int act_type = 0;
layout (constant_id = 2) const float act_a = 0;
layout (constant_id = 3) const float act_b = 0;
layout (push_constant) uniform parameter {
  int num_input; int num_output; int rows; int plane; int cstep; int chunks;
} p;
float input_value(int r, int i) {
  int idx = r * p.num_input + i;
  return buffer_ld1(bottom_data, (idx / p.plane) * p.cstep + idx % p.plane);
}
float finished(float sum, int gx) {
  return activate(bias_term == 1 ? sum + buffer_ld1(bias_data, gx) : sum, act_type, act_a, act_b);
}
)";

// One invocation per output value.
const char* const kInnerProductKernel = R"(
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  if (gx >= p.num_output || gy >= p.rows) return;
  float sum = 0.0;
  for (int i = 0; i < p.num_input; i++) sum += input_value(gy, i) * buffer_ld1(weight_data, gx * p.num_input + i);
  buffer_st1(top_data, gy * p.num_output + gx, finished(sum, gx));
}
)";

// Workgroup g sums chunk g % chunks of output value g / chunks (row by row);
// split sums leave the bias and the activation to the second pass.
const char* const kGroupInnerProductKernel = R"(
layout (constant_id = 4) const int chunk_terms = 65536;
void main() {
  int g = group_index();
  if (g >= p.rows * p.num_output * p.chunks) return;  // the whole workgroup
  int value = g / p.chunks;
  int gy = value / p.num_output;
  int gx = value % p.num_output;
  int first = (g % p.chunks) * chunk_terms;
  int end = min(first + chunk_terms, p.num_input);
  float sum = 0.0;
  for (int i = first + int(gl_LocalInvocationID.x); i < end; i += int(gl_WorkGroupSize.x))
    sum += input_value(gy, i) * buffer_ld1(weight_data, gx * p.num_input + i);
  sum = group_reduce(sum, false);
  if (gl_LocalInvocationID.x != 0) return;
  if (p.chunks == 1) {
    buffer_st1(top_data, value, finished(sum, gx));
  } else {
    partials[g] = sum;
  }
}
)";

class VulkanInnerProductLayer : public VulkanWeightedLayer {
 public:
  explicit VulkanInnerProductLayer(Layer* cpu) : VulkanWeightedLayer(cpu) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt)) return kFailed;
    int rows = 1;
    if (bottom.dims == 2 && bottom.w == num_input_) {
      rows = bottom.h;
      top.create(p_.num_output, rows, bottom.elemsize, 1, cmd.blob_allocator(opt));
    } else {
      if (static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c != num_input_) return kFailed;
      top.create(p_.num_output, bottom.elemsize, 1, cmd.blob_allocator(opt));
    }
    if (top.empty()) return kNoBlob;
    std::vector<vk_constant_type> k(6);
    k[0].i = num_input_;
    k[1].i = p_.num_output;
    k[2].i = rows;
    k[3].i = bottom.dims <= 2 ? bottom.w * bottom.h : bottom.w * bottom.h * bottom.d;
    k[4].i = bottom.dims <= 2 ? bottom.w * bottom.h : static_cast<int>(bottom.cstep);
    k[5].i = chunks_;
    if (!group_pipeline_)
      return cmd.record_pipeline(pipeline_.get(), {bottom, top, weight_, bias_, VkMat()}, k, p_.num_output, rows, 1);
    const size_t values = static_cast<size_t>(rows) * p_.num_output;
    if (chunks_ == 1) return record_groups(cmd, *group_pipeline_, {bottom, top, weight_, bias_, VkMat()}, k, values);
    if (values * chunks_ > INT_MAX) return kFailed;
    VkMat partials = create_partials(values * chunks_, cmd, opt);
    if (partials.empty()) return kNoBlob;
    if (record_groups(cmd, *group_pipeline_, {bottom, top, weight_, bias_, partials}, k, values * chunks_) != 0)
      return kFailed;
    PartialsLayout layout;
    layout.sets = layout.plane = static_cast<int>(values);
    layout.chunks = chunks_;
    layout.bias_mod = p_.num_output;
    return record_combine(cmd, *combine_pipeline_, partials, top, bias_, layout);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    if (!cpu::read_inner_product_params(pd, p_)) return kFailed;
    num_input_ = p_.num_input();
    return kOk;
  }

  bool create_vulkan(const Option& opt) override {
    if (!upload_weights(false, opt)) return false;
    std::vector<vk_specialization_type> s(4);
    s[0].i = p_.bias_term ? 1 : 0;
    s[1].i = p_.act.type;
    s[2].f = p_.act.a;
    s[3].f = p_.act.b;
    const std::string common =
        std::string(kShaderHeader) + activation_source() + kWeightedBindings + kInnerProductCommon;
    if (num_input_ <= kLoopBudget) {
      pipeline_ = make_pipeline(common + kInnerProductKernel, opt, s, 64, 1, 1);
      return pipeline_ != nullptr;
    }
    const int group = reduction_group_size(vkdev->info());
    if (group == 0) return false;
    s.push_back({});
    s[4].i = kChunkTerms;
    group_pipeline_ = make_pipeline(common + kGroupReduceSource + kGroupInnerProductKernel, opt, s, group, 1, 1);
    chunks_ = (num_input_ + kChunkTerms - 1) / kChunkTerms;
    return group_pipeline_ && (chunks_ == 1 || create_combine(opt));
  }

  void destroy_vulkan() override {
    VulkanWeightedLayer::destroy_vulkan();
    group_pipeline_.reset();
  }

 private:
  int num_input_ = 0;
  int chunks_ = 1;
  // Inputs longer than the loop budget take a workgroup per output value.
  std::unique_ptr<Pipeline> group_pipeline_;
};

}  // namespace

Layer* create_vulkan_convolution(Layer* cpu, bool grouped, bool deconv) {
  return new VulkanConvolutionLayer(cpu, grouped, deconv);
}
Layer* create_vulkan_inner_product(Layer* cpu) { return new VulkanInnerProductLayer(cpu); }

}  // namespace nn
