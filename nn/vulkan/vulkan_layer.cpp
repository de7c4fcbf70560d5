#include "nn/vulkan/vulkan_layer.h"

#include <cstdio>

#include "nn/vulkan/glsl_constants.h"
#include "nn/vulkan/vulkan_device.h"

namespace nn {

namespace {

// Keeps the Mats the CPU layer reads, so the kernels get the same weights.
class RecordingModelBin : public ModelBin {
 public:
  RecordingModelBin(const ModelBin& inner, std::vector<Mat>& out) : inner_(inner), out_(out) {}
  Mat load(int w, int type) const override {
    Mat m = inner_.load(w, type);
    out_.push_back(m);
    return m;
  }
  using ModelBin::load;

 private:
  const ModelBin& inner_;
  std::vector<Mat>& out_;
};

}  // namespace

const char* const kShaderHeader =
    "#version 450\n"
    "layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n";

namespace {

const char* const kActivationFunctions = R"(
float erf_approx(float x) {
  // Abramowitz and Stegun 7.1.26, within 1.5e-7.
  float t = 1.0 / (1.0 + 0.3275911 * abs(x));
  float y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * exp(-x * x);
  return x < 0.0 ? -y : y;
}
float activate(float x, int type, float a, float b) {
  if (type == ACT_RELU) return max(x, 0.0);
  if (type == ACT_LEAKY_RELU) return x > 0.0 ? x : x * a;
  if (type == ACT_CLIP) return min(max(x, a), b);
  if (type == ACT_SIGMOID) return 1.0 / (1.0 + exp(-x));
  if (type == ACT_MISH) { float sp = x > 20.0 ? x : log(1.0 + exp(x)); return x * tanh(sp); }
  if (type == ACT_HARD_SWISH) return x * clamp(x * a + b, 0.0, 1.0);
  if (type == ACT_TANH) return tanh(x);
  if (type == ACT_HARD_SIGMOID) return clamp(x * a + b, 0.0, 1.0);
  if (type == ACT_SWISH) return x / (1.0 + exp(-x));
  if (type == ACT_GELU) {
    if (a != 0.0) return 0.5 * x * (1.0 + tanh(0.79788452 * (x + 0.044715 * x * x * x)));
    return 0.5 * x * (1.0 + erf_approx(0.70710678 * x));
  }
  if (type == ACT_ELU) return x < 0.0 ? (exp(x) - 1.0) * a : x;
  return x;
}
)";

}  // namespace

const std::string& activation_source() {
  static const std::string source = glsl_constants({{"ACT_RELU", kActReLU},
                                                    {"ACT_LEAKY_RELU", kActLeakyReLU},
                                                    {"ACT_CLIP", kActClip},
                                                    {"ACT_SIGMOID", kActSigmoid},
                                                    {"ACT_MISH", kActMish},
                                                    {"ACT_HARD_SWISH", kActHardSwish},
                                                    {"ACT_TANH", kActTanH},
                                                    {"ACT_HARD_SIGMOID", kActHardSigmoid},
                                                    {"ACT_SWISH", kActSwish},
                                                    {"ACT_GELU", kActGELU},
                                                    {"ACT_ELU", kActELU}}) +
                                    kActivationFunctions;
  return source;
}

VulkanLayer::VulkanLayer(Layer* cpu) : cpu_(cpu) {
  one_blob_only = cpu_->one_blob_only;
  support_inplace = cpu_->support_inplace;
  support_packing = cpu_->support_packing;
}

int VulkanLayer::load_param(const ParamDict& pd) {
  cpu_->type = type;
  cpu_->name = name;
  cpu_->bottoms = bottoms;
  cpu_->tops = tops;
  const int ret = cpu_->load_param(pd);
  if (ret != 0) return ret;
  // The CPU layer may decide its blob counts from the parameters.
  one_blob_only = cpu_->one_blob_only;
  support_inplace = cpu_->support_inplace;
  support_packing = cpu_->support_packing;
  return load_vulkan_param(pd);
}

int VulkanLayer::load_model(const ModelBin& mb) {
  weights_.clear();
  const int ret = cpu_->load_model(RecordingModelBin(mb, weights_));
  weights_.emplace_back();
  return ret;
}

int VulkanLayer::create_pipeline(const Option& opt) {
  const int ret = cpu_->create_pipeline(opt);
  if (ret != 0) return ret;
  destroy_vulkan();
  support_vulkan = vkdev && opt.use_vulkan_compute && create_vulkan(opt);
  if (!support_vulkan) destroy_vulkan();
  return kOk;
}

int VulkanLayer::destroy_pipeline(const Option& opt) {
  destroy_vulkan();
  support_vulkan = false;
  return cpu_->destroy_pipeline(opt);
}

int VulkanLayer::forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const {
  return cpu_->forward(bottoms, tops, opt);
}
int VulkanLayer::forward(const Mat& bottom, Mat& top, const Option& opt) const {
  return cpu_->forward(bottom, top, opt);
}
int VulkanLayer::forward_inplace(std::vector<Mat>& blobs, const Option& opt) const {
  return cpu_->forward_inplace(blobs, opt);
}
int VulkanLayer::forward_inplace(Mat& blob, const Option& opt) const { return cpu_->forward_inplace(blob, opt); }

VkMat VulkanLayer::upload(const Mat& m, const Option& opt) const {
  Option o = opt;
  VkAllocator* blob = vkdev->acquire_blob_allocator();
  VkAllocator* staging = vkdev->acquire_staging_allocator();
  o.blob_vkallocator = blob;
  o.staging_vkallocator = staging;
  VkMat out;
  {
    VkCompute cmd(vkdev);
    if (cmd.record_upload(m, out, o) != 0 || cmd.submit_and_wait() != 0) out.release();
  }
  vkdev->reclaim_staging_allocator(staging);
  vkdev->reclaim_blob_allocator(blob);
  return out;
}

std::unique_ptr<Pipeline> VulkanLayer::make_pipeline(const std::string& glsl, const Option& opt,
                                                     const std::vector<vk_specialization_type>& specializations, int lx,
                                                     int ly, int lz) const {
  auto pipeline = std::make_unique<Pipeline>(vkdev);
  pipeline->set_optimal_local_size_xyz(lx, ly, lz);
  if (pipeline->create(glsl.c_str(), opt, specializations) != 0) {
    std::fprintf(stderr, "nn: layer %s (%s): no Vulkan kernel, it runs on the CPU\n", name.c_str(), type.c_str());
    return nullptr;
  }
  return pipeline;
}

}  // namespace nn
