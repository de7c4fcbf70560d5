#pragma once
// A layer with a Vulkan kernel, wrapped around the CPU layer of the same type:
// the CPU layer reads the parameters and weights and serves every CPU
// forward; the subclass builds its kernels when the network runs on a device,
// and leaves the layer on the CPU (support_vulkan false) for parameters its
// kernels do not cover.
#include <memory>
#include <string>
#include <vector>

#include "nn/cpu/activation.h"
#include "nn/layer.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"

namespace nn {

class VulkanLayer : public Layer {
 public:
  explicit VulkanLayer(Layer* cpu);

  int load_param(const ParamDict& pd) override;
  int load_model(const ModelBin& mb) override;
  int create_pipeline(const Option& opt) override;
  int destroy_pipeline(const Option& opt) override;

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override;
  int forward(const Mat& bottom, Mat& top, const Option& opt) const override;
  int forward_inplace(std::vector<Mat>& blobs, const Option& opt) const override;
  int forward_inplace(Mat& blob, const Option& opt) const override;
  using Layer::forward;

 protected:
  // Reads what the kernels need from the parameters; 0 unless malformed.
  virtual int load_vulkan_param(const ParamDict& pd) = 0;
  // Builds the kernels (and uploads weights); false keeps the layer on the CPU.
  virtual bool create_vulkan(const Option& opt) = 0;
  virtual void destroy_vulkan() {}

  // The weight blobs the CPU layer read, in order, then an empty Mat.
  const std::vector<Mat>& weights() const { return weights_; }
  // Copies host data to the device in the storage form of opt; empty on failure.
  VkMat upload(const Mat& m, const Option& opt) const;
  // A pipeline from GLSL for opt; null (with a message) when it cannot be built.
  std::unique_ptr<Pipeline> make_pipeline(const std::string& glsl, const Option& opt,
                                          const std::vector<vk_specialization_type>& specializations, int lx, int ly,
                                          int lz) const;
  // The storage element size of blobs made by the kernels.
  static size_t storage_elemsize(const Option& opt) { return opt.use_fp16_storage ? 2u : 4u; }
  // Blobs of one run come from opt's blob allocator.
  static bool storable(const VkMat& m, const Option& opt) {
    return !m.empty() && m.elempack == 1 && m.elemsize == storage_elemsize(opt);
  }

 private:
  std::unique_ptr<Layer> cpu_;
  std::vector<Mat> weights_;
};

// The start of every kernel's source: version, workgroup size from the pipeline.
extern const char* const kShaderHeader;
// GLSL float activate(float x, int type, float a, float b), type a
// VulkanActivation.
const std::string& activation_source();

// The fused activation types of the CPU layers, then more.
enum VulkanActivation {
  kActNone = cpu::Activation::None,
  kActReLU = cpu::Activation::ReLU,
  kActLeakyReLU = cpu::Activation::LeakyReLU,
  kActClip = cpu::Activation::Clip,
  kActSigmoid = cpu::Activation::Sigmoid,
  kActMish = cpu::Activation::Mish,
  kActHardSwish = cpu::Activation::HardSwish,
  kActTanH = 7,
  kActHardSigmoid = 8,
  kActSwish = 9,
  kActGELU = 10,
  kActELU = 11,
};

// Registers the Vulkan-capable layer types over the CPU ones (idempotent).
void register_vulkan_layers();

}  // namespace nn
