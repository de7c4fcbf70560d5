// Interp on the device: nearest, bilinear and bicubic with the CPU layer's
// taps, computed on the host per size and uploaded with the dispatch.
#include <cstring>

#include "nn/cpu/interp_taps.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// Taps: per output sample 4 source indexes (int bits) then 4 weights.
const char* const kInterpKernel = R"(
layout (constant_id = 0) const int ntaps = 1;
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) readonly buffer xtap_blob { float xtaps[]; };
layout (binding = 3) readonly buffer ytap_blob { float ytaps[]; };
layout (push_constant) uniform parameter { int w; int h; int cstep; int c; int outw; int outh; int outcstep; } p;
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.c) return;
  int plane = gz * p.cstep;
  float v = 0.0;
  for (int k = 0; k < ntaps; k++) {
    int sy = floatBitsToInt(ytaps[gy * 8 + k]);
    float row = 0.0;
    for (int j = 0; j < ntaps; j++) {
      int sx = floatBitsToInt(xtaps[gx * 8 + j]);
      row += buffer_ld1(bottom_data, plane + sy * p.w + sx) * xtaps[gx * 8 + 4 + j];
    }
    v += row * ytaps[gy * 8 + 4 + k];
  }
  buffer_st1(top_data, gz * p.outcstep + gy * p.outw + gx, v);
}
)";

Mat taps_mat(const std::vector<cpu::Taps>& taps) {
  int values = 0;
  // Each sample takes 8 floats, so a count whose product overflows int yields an empty Mat.
  if (!fits_int(static_cast<long long>(taps.size()) * 8, values)) return Mat();
  Mat m(values);
  if (m.empty()) return m;
  for (size_t i = 0; i < taps.size(); i++) {
    // The index ints are copied bit for bit; the kernel reads them back with floatBitsToInt.
    // Example: sample 1 fills floats 8 to 11 with indexes and 12 to 15 with weights.
    std::memcpy(static_cast<float*>(m.data) + i * 8, taps[i].index, 4 * sizeof(int));
    std::memcpy(static_cast<float*>(m.data) + i * 8 + 4, taps[i].weight, 4 * sizeof(float));
  }
  return m;
}

class VulkanInterpLayer : public VulkanLayer {
 public:
  explicit VulkanInterpLayer(Layer* cpu) : VulkanLayer(cpu) {}

  // The second blob supplies only the output width and height. Its contents are never read.
  int forward(const std::vector<VkMat>& bottoms, std::vector<VkMat>& tops, VkCompute& cmd,
              const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return kFailed;
    return resize(bottoms[0], tops[0], bottoms[1].w, bottoms[1].h, cmd, opt);
  }

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    int outw, outh;
    // The output size comes from the parameters and the input size. Sizes that cannot be had give
    // kFailed.
    if (!cpu::interp_output_size(p_, bottom.w, bottom.h, outw, outh)) return kFailed;
    return resize(bottom, top, outw, outh, cmd, opt);
  }

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_interp_params(pd, p_) ? kOk : kFailed; }
  bool create_vulkan(const Option& opt) override {
    std::vector<vk_specialization_type> s(1);
    // The kernel reads ntaps of the 4 slots per sample, so a count above 4 would read weights as
    // indexes.
    s[0].i = p_.tap_count();
    // The local size is 8x8x1, and the dispatch covers outw x outh x c. Invocations past the edges
    // return in the kernel.
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kInterpKernel, opt, s, 8, 8, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

 private:
  int resize(const VkMat& bottom, VkMat& top, int outw, int outh, VkCompute& cmd, const Option& opt) const {
    // Only 3-D blobs are taken. A zero or negative output size fails before anything is allocated.
    if (!storable(bottom, opt) || bottom.dims != 3 || outw <= 0 || outh <= 0) return kFailed;
    // The output first: its shape is checked there, before the taps are sized by it.
    top.create(outw, outh, bottom.c, bottom.elemsize, 1, cmd.blob_allocator(opt));
    // kNoBlob marks an allocation failure, as opposed to a bad shape.
    if (top.empty()) return kNoBlob;
    const int w = bottom.w, h = bottom.h;
    // The taps depend on both sizes, so they are rebuilt on the host for every call.
    const cpu::InterpTaps taps = cpu::make_taps(p_, w, h, outw, outh);
    VkMat xtaps, ytaps;
    // The taps stay 32-bit whatever the blob storage: a plain copy.
    if (cmd.record_clone(taps_mat(taps.x), xtaps, opt) != 0 || cmd.record_clone(taps_mat(taps.y), ytaps, opt) != 0)
      return kFailed;
    // These follow the order of the kernel's parameter block. The strides are narrowed to int.
    std::vector<vk_constant_type> k(7);
    k[0].i = w, k[1].i = h, k[2].i = static_cast<int>(bottom.cstep), k[3].i = bottom.c;
    k[4].i = outw, k[5].i = outh, k[6].i = static_cast<int>(top.cstep);
    // The bindings follow 0 to 3 of the kernel: input, output, x taps, y taps.
    return cmd.record_pipeline(pipeline_.get(), {bottom, top, xtaps, ytaps}, k, outw, outh, bottom.c);
  }

  cpu::InterpParams p_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace

Layer* create_vulkan_interp(Layer* cpu) { return new VulkanInterpLayer(cpu); }

}  // namespace nn
