// Concat, Crop, PixelShuffle and Padding on the device: index remapping only.
#include "nn/cpu/crop_region.h"
#include "nn/cpu/padding_params.h"
#include "nn/cpu/shape_util.h"
#include "nn/operation_types.h"
#include "nn/vulkan/glsl_constants.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// out[out_base + i . os] = in[in_base + i . is] over four axes i.
const char* const kCopyKernel = R"(
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (push_constant) uniform parameter {
  int e1; int e2; int e3;
  int in_base; int is0; int is1; int is2; int is3;
  int out_base; int os0; int os1; int os2; int os3;
  int n; int width;
} p;
void main() {
  int i = flat_index(p.width, p.n);
  if (i < 0) return;
  ivec4 x = split_axes(i, p.e1, p.e2, p.e3);
  float v = buffer_ld1(bottom_data, p.in_base + x.x * p.is0 + x.y * p.is1 + x.z * p.is2 + x.w * p.is3);
  buffer_st1(top_data, p.out_base + x.x * p.os0 + x.y * p.os1 + x.z * p.os2 + x.w * p.os3, v);
}
)";

// One strided copy over four axes, outermost first. Axes a layer does not use keep extent 1 and
// stride 0, so they add nothing to either offset. extent[0] only feeds the invocation count in
// record_copy and never reaches the kernel, because split_axes needs just the three inner extents
// to split a flat index into four.
struct Block {
  int extent[4] = {1, 1, 1, 1};
  int in_base = 0, out_base = 0;
  int in_stride[4] = {0, 0, 0, 0};
  int out_stride[4] = {0, 0, 0, 0};
};

// Concat, Crop and PixelShuffle: strided copies by the one copy kernel.
class VulkanCopyLayer : public VulkanLayer {
 public:
  explicit VulkanCopyLayer(Layer* cpu) : VulkanLayer(cpu) {}

 protected:
  // One pipeline with a 64x1x1 local size and no specialisation constants; every copy these layers
  // make reuses it, with only push constants changing.
  bool create_vulkan(const Option& opt) override {
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kFlatIndexSource + kCopyKernel, opt, {}, 64, 1, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

  // The 13 entries fill the kernel's push block in declaration order: k[0..2] are e1..e3, k[3] is
  // in_base, k[4..7] are is0..is3, k[8] is out_base and k[9..12] are os0..os3. Reordering them
  // here or in kCopyKernel breaks the mapping. The block's n and width members are not among these
  // entries.
  int record_copy(VkCompute& cmd, const VkMat& in, const VkMat& out, const Block& b) const {
    std::vector<vk_constant_type> k(13);
    for (int i = 0; i < 3; i++) k[i].i = b.extent[i + 1];
    k[3].i = b.in_base;
    k[8].i = b.out_base;
    for (int i = 0; i < 4; i++) {
      k[4 + i].i = b.in_stride[i];
      k[9 + i].i = b.out_stride[i];
    }
    // Worked example: extents {1, 3, 4, 5} give 60 invocations, one per element copied. The
    // product is taken in size_t.
    const size_t n = static_cast<size_t>(b.extent[0]) * b.extent[1] * b.extent[2] * b.extent[3];
    return record_flat(cmd, *pipeline_, {in, out}, n, k);
  }

 private:
  std::unique_ptr<Pipeline> pipeline_;
};

class VulkanConcatLayer : public VulkanCopyLayer {
 public:
  explicit VulkanConcatLayer(Layer* cpu) : VulkanCopyLayer(cpu) {}

  int forward(const std::vector<VkMat>& bottoms, std::vector<VkMat>& tops, VkCompute& cmd,
              const Option& opt) const override {
    // Concat needs at least one input and writes exactly one output.
    if (bottoms.empty() || tops.size() != 1) return kFailed;
    std::vector<cpu::Shape> shapes;
    for (const VkMat& m : bottoms) {
      if (!storable(m, opt)) return kFailed;
      shapes.push_back(cpu::logical_shape(m));
    }
    const cpu::Shape& first = shapes[0];
    const int axis = cpu::normalize_axis(axis_, first.dims);
    int extent[4];
    // A negative normalised axis or a failure from joined_extents rejects the call before any
    // output is created.
    if (axis < 0 || !cpu::joined_extents(shapes, axis, extent)) return kFailed;
    create_logical(tops[0], first.dims, extent, bottoms[0].elemsize, cmd.blob_allocator(opt));
    if (tops[0].empty()) return kNoBlob;
    const cpu::Shape out = cpu::logical_shape(tops[0]);
    // Shapes are right-aligned into the four Block slots. A 3-D input (c, h, w) gives shift 1, so
    // slot 0 keeps extent 1 and stride 0.
    const int shift = 4 - first.dims;
    int offset = 0;
    for (const VkMat& m : bottoms) {
      const cpu::Shape s = cpu::logical_shape(m);
      Block b;
      for (int i = 0; i < s.dims; i++) {
        b.extent[shift + i] = s.extent[i];
        b.in_stride[shift + i] = static_cast<int>(s.stride[i]);
        // Each input is written with the output's strides, so its elements land inside their own
        // slab of the joined output.
        b.out_stride[shift + i] = static_cast<int>(out.stride[i]);
      }
      // Worked example: joining 3-D inputs with 2 and 3 channels along axis 0. The first input
      // starts at 0. The second starts at 2 * out.stride[0], which is the output's channel step.
      b.out_base = offset * static_cast<int>(out.stride[axis]);
      if (record_copy(cmd, m, tops[0], b) != 0) return kFailed;
      // The running offset grows by each input's extent on the joined axis, so the inputs are laid
      // out in the order they were given.
      offset += s.extent[axis];
    }
    return kOk;
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    // Key 0 holds the axis; it defaults to 0.
    axis_ = pd.get(0, 0);
    return kOk;
  }

 private:
  int axis_ = 0;
};

class VulkanCropLayer : public VulkanCopyLayer {
 public:
  explicit VulkanCropLayer(Layer* cpu) : VulkanCopyLayer(cpu) {}

  int forward(const std::vector<VkMat>& bottoms, std::vector<VkMat>& tops, VkCompute& cmd,
              const Option& opt) const override {
    // A second input, when present, serves only as a reference whose size crop_region may use.
    if (bottoms.empty() || bottoms.size() > 2 || tops.size() != 1 || !storable(bottoms[0], opt)) return kFailed;
    int ref_w = 0, ref_h = 0;
    // ref_h stays 0 when the reference blob is 1-D.
    if (bottoms.size() == 2) ref_w = bottoms[1].w, ref_h = bottoms[1].dims >= 2 ? bottoms[1].h : 0;
    const cpu::Shape s = cpu::logical_shape(bottoms[0]);
    int begin[4], extent[4];
    if (cpu::crop_region(p_, s, ref_w, ref_h, begin, extent) != 0) return kFailed;
    create_logical(tops[0], s.dims, extent, bottoms[0].elemsize, cmd.blob_allocator(opt));
    if (tops[0].empty()) return kNoBlob;
    const cpu::Shape d = cpu::logical_shape(tops[0]);
    Block b;
    const int shift = 4 - s.dims;
    for (int i = 0; i < s.dims; i++) {
      b.extent[shift + i] = extent[i];
      // in_base sums begin[i] * stride[i]. Worked example: begin {1, 2, 3} with strides {100, 10,
      // 1} gives 100 + 20 + 3 = 123.
      b.in_base += begin[i] * static_cast<int>(s.stride[i]);
      b.in_stride[shift + i] = static_cast<int>(s.stride[i]);
      // The output strides come from the blob just created, so any row or channel padding in it is
      // respected.
      b.out_stride[shift + i] = static_cast<int>(d.stride[i]);
    }
    return record_copy(cmd, bottoms[0], tops[0], b);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_crop_params(pd, p_) ? kOk : kFailed; }

 private:
  cpu::CropParams p_;
};

class VulkanPixelShuffleLayer : public VulkanCopyLayer {
 public:
  explicit VulkanPixelShuffleLayer(Layer* cpu) : VulkanCopyLayer(cpu) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    // PixelShuffle takes only 3-D inputs whose channel count is a multiple of r_ * r_.
    if (!storable(bottom, opt) || bottom.dims != 3 || bottom.c % (r_ * r_) != 0) return kFailed;
    // Worked example: r_ = 2 on an input of w 8, h 6, c 12 gives outc 3, outw 16 and an output
    // height of 12.
    const int w = bottom.w, h = bottom.h, outc = bottom.c / (r_ * r_), outw = w * r_;
    top.create(outw, h * r_, outc, bottom.elemsize, 1, cmd.blob_allocator(opt));
    if (top.empty()) return kNoBlob;
    const int icstep = static_cast<int>(bottom.cstep);
    // One strided copy per position (sy, sx) inside the r x r block.
    for (int sy = 0; sy < r_; sy++)
      for (int sx = 0; sx < r_; sx++) {
        Block b;
        // Each copy walks outc channels, h rows and w columns of the input, one output pixel per
        // input pixel.
        b.extent[1] = outc, b.extent[2] = h, b.extent[3] = w;
        const bool channel_major = mode_ == PixelShuffleMode::kChannelMajor;
        // first is the input channel that feeds output channel 0 at block position (sy, sx).
        // Channel-major reads channel oc*r*r + sy*r + sx, so the channel stride is r*r.
        // Block-major reads channel (sy*r + sx)*outc + oc, so the channel stride is 1. Worked
        // example with r = 2, outc = 3 and (sy, sx) = (1, 0): channel-major reads channels 2, 6
        // and 10; block-major reads 6, 7 and 8.
        const int first = channel_major ? sy * r_ + sx : (sy * r_ + sx) * outc;
        b.in_base = first * icstep;
        b.in_stride[1] = (channel_major ? r_ * r_ : 1) * icstep;
        // Rows inside an input channel are taken as contiguous with width w; only the channel step
        // comes from cstep.
        b.in_stride[2] = w;
        b.in_stride[3] = 1;
        // Input pixel (y, x) goes to output (y*r + sy, x*r + sx). Its offset (y*r + sy)*outw + x*r
        // + sx splits into this base plus y * r*outw plus x * r, which are the strides set below.
        b.out_base = sy * outw + sx;
        b.out_stride[1] = static_cast<int>(top.cstep);
        b.out_stride[2] = r_ * outw;
        b.out_stride[3] = r_;
        // r_ * r_ copies are recorded. A failure returns at once, with earlier copies still
        // recorded in cmd.
        if (record_copy(cmd, bottom, top, b) != 0) return kFailed;
      }
    return kOk;
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    // Key 0 holds the upscale factor, defaulting to 1. Key 1 holds the mode; the load fails when
    // to_operation does not accept the value.
    r_ = pd.get(0, 1);
    const bool known =
        to_operation(pd.get(1, 0), PixelShuffleMode::kChannelMajor, PixelShuffleMode::kBlockMajor, mode_);
    return known ? kOk : kFailed;
  }

 private:
  int r_ = 1;
  PixelShuffleMode mode_ = PixelShuffleMode::kChannelMajor;
};

// source_index maps an output coordinate to an input one. Constant padding yields -1, and the fill
// comes from value_data for channels below per_channel_size, otherwise from pad_value. Replicate
// clamps to the edge. Any other type mirrors without repeating the edge, with period 2(n-1).
// Worked example with n = 4: i = -1 gives (-1 % 6 + 6) % 6 = 5, which is at least n, so the result
// is 6 - 5 = 1; i = 4 gives 6 - 4 = 2. When n is 1, every index maps to 0.
const char* const kPaddingKernel = R"(
layout (constant_id = 0) const int pad_type = 0;
layout (constant_id = 1) const float pad_value = 0;
layout (constant_id = 2) const int per_channel_size = 0;
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) readonly buffer value_blob { sfp value_data[]; };
layout (push_constant) uniform parameter {
  int w; int h; int c; int cstep; int outw; int outh; int outc; int outcstep; int left; int top; int front;
} p;
// The source of output index i on an axis of n samples; -1 for the fill value.
int source_index(int i, int n) {
  if (i >= 0 && i < n) return i;
  if (pad_type == PAD_CONSTANT) return -1;
  if (pad_type == PAD_REPLICATE) return clamp(i, 0, n - 1);
  if (n == 1) return 0;
  int period = 2 * (n - 1);
  i = ((i % period) + period) % period;
  return i < n ? i : period - i;
}
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.outc) return;
  int sq = source_index(gz - p.front, p.c);
  int sy = source_index(gy - p.top, p.h);
  int sx = source_index(gx - p.left, p.w);
  float v;
  if (sq < 0 || sy < 0 || sx < 0)
    v = gz < per_channel_size ? buffer_ld1(value_data, gz) : pad_value;
  else
    v = buffer_ld1(bottom_data, sq * p.cstep + sy * p.w + sx);
  buffer_st1(top_data, gz * p.outcstep + gy * p.outw + gx, v);
}
)";

class VulkanPaddingLayer : public VulkanLayer {
 public:
  explicit VulkanPaddingLayer(Layer* cpu) : VulkanLayer(cpu) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    // 4-D inputs are rejected; 1-D and 2-D inputs run through the same 3-D kernel with the unused
    // sizes taken from the blob.
    if (!storable(bottom, opt) || bottom.dims == 4) return kFailed;
    const int w = bottom.w, h = bottom.h, c = bottom.c;
    cpu::PaddedExtent e;
    // padded_extent gives the output sizes and the left, top and front offsets; a false result
    // fails the layer before any output is allocated.
    if (!cpu::padded_extent(p_, bottom.dims, w, h, c, e)) return kFailed;
    const int outw = e.outw, outh = e.outh, outc = e.outc;
    if (bottom.dims == 1)
      top.create(outw, bottom.elemsize, 1, cmd.blob_allocator(opt));
    else if (bottom.dims == 2)
      top.create(outw, outh, bottom.elemsize, 1, cmd.blob_allocator(opt));
    else
      top.create(outw, outh, outc, bottom.elemsize, 1, cmd.blob_allocator(opt));
    if (top.empty()) return kNoBlob;
    // These eleven values must follow the order of the kernel's push block: w, h, c, cstep, outw,
    // outh, outc, outcstep, left, top, front.
    std::vector<vk_constant_type> k(11);
    k[0].i = w, k[1].i = h, k[2].i = c, k[3].i = static_cast<int>(bottom.cstep);
    k[4].i = outw, k[5].i = outh, k[6].i = outc, k[7].i = static_cast<int>(top.cstep);
    k[8].i = e.left, k[9].i = e.top, k[10].i = e.front;
    // One invocation runs per output element over an outw x outh x outc grid. Binding 2 is read
    // only for channels below per_channel_size, which is 0 when no values were uploaded.
    return cmd.record_pipeline(pipeline_.get(), {bottom, top, values_}, k, outw, outh, outc);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_padding_params(pd, p_) ? kOk : kFailed; }
  bool create_vulkan(const Option& opt) override {
    // Per-channel fill values are uploaded from the first weight only when the parameters ask for
    // them; a failed upload fails pipeline creation.
    if (p_.per_channel_size > 0) {
      values_ = upload(weights()[0], opt);
      if (values_.empty()) return false;
    }
    // Type, fill value and per-channel count are specialisation constants fixed in the compiled
    // pipeline, so changing them means creating the pipeline again.
    std::vector<vk_specialization_type> s(3);
    s[0].i = static_cast<int>(p_.type);
    s[1].f = p_.value;
    s[2].i = p_.per_channel_size;
    // The kernel's PAD_CONSTANT and PAD_REPLICATE names are defined from the same enum values
    // stored in p_.type, so the kernel's comparisons match the specialisation constant.
    const std::string types =
        glsl_constants({{"PAD_CONSTANT", PaddingType::kConstant}, {"PAD_REPLICATE", PaddingType::kReplicate}});
    pipeline_ = make_pipeline(std::string(kShaderHeader) + types + kPaddingKernel, opt, s, 8, 8, 1);
    return pipeline_ != nullptr;
  }
  // Drops the pipeline and the uploaded fill values; create_vulkan rebuilds both.
  void destroy_vulkan() override {
    pipeline_.reset();
    values_.release();
  }

 private:
  cpu::PaddingParams p_;
  VkMat values_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace

// Each factory returns a newly allocated device layer wrapping the given CPU layer.
Layer* create_vulkan_concat(Layer* cpu) { return new VulkanConcatLayer(cpu); }
Layer* create_vulkan_crop(Layer* cpu) { return new VulkanCropLayer(cpu); }
Layer* create_vulkan_pixel_shuffle(Layer* cpu) { return new VulkanPixelShuffleLayer(cpu); }
Layer* create_vulkan_padding(Layer* cpu) { return new VulkanPaddingLayer(cpu); }

}  // namespace nn
