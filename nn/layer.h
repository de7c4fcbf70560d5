#pragma once
// One operation of a network. A backend implements forward on its own tensors;
// the CPU backend works on Mats with element pack 1.
#include <string>
#include <vector>

#include "nn/mat.h"
#include "nn/model_bin.h"
#include "nn/option.h"
#include "nn/param_dict.h"
#include "nn/status.h"

namespace nn {

class VkCompute;
class VkMat;
class VulkanDevice;

class Layer {
 public:
  Layer() = default;
  virtual ~Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // kOk on success. load_param runs once per network load, load_model after it
  // with the layer's weights, create_pipeline once both have succeeded.
  virtual int load_param(const ParamDict& pd);
  virtual int load_model(const ModelBin& mb);
  virtual int create_pipeline(const Option& opt);
  virtual int destroy_pipeline(const Option& opt);

  // Several blobs in and out. The single-blob forms serve layers with one_blob_only.
  // An input that is the only reference to its data (reference count 1) is
  // handed over: the layer may write its output over it.
  virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;
  virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
  // In-place forms serve layers with support_inplace.
  virtual int forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const;
  virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;
  // The Vulkan forms, recorded into cmd; used when support_vulkan is set.
  virtual int forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd,
                      const Option& opt) const;
  virtual int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const;

  bool one_blob_only = false;
  bool support_inplace = false;
  // Set by create_pipeline when the layer has a Vulkan kernel for its device and parameters.
  bool support_vulkan = false;
  // Accepts inputs with element pack > 1 (blocked layouts); others get pack 1.
  bool support_packing = false;

  std::string type;
  std::string name;
  std::vector<int> bottoms;
  std::vector<int> tops;
  // The device a Vulkan backend runs this layer on; null on the CPU.
  const VulkanDevice* vkdev = nullptr;
};

using LayerCreator = Layer* (*)();

// Registers a layer type; a later registration of the same name replaces it.
void register_layer(const char* type, LayerCreator creator);
// A new layer of the named type, or null when no backend provides it.
Layer* create_layer(const char* type);

}  // namespace nn
