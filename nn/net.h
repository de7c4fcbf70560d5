#pragma once
// A network read from the text .param description and the .bin weights.
// Loading fails with a message naming the layer; last_error() keeps it.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nn/data_reader.h"
#include "nn/layer.h"
#include "nn/mat.h"
#include "nn/option.h"

namespace nn {

class Extractor;
class VkCompute;
class VkMat;
class VulkanDevice;
class VulkanExtraction;

// The Vulkan backend's entry points; nn_vulkan installs them when a network is
// first bound to a device, so the CPU-only runtime does not depend on it.
struct VulkanBackendHooks {
  // Turns off the options the device cannot honour (16-bit or 8-bit storage).
  void (*fit_options)(const VulkanDevice* vkdev, Option& opt);
  // Runs an extraction with the network's Vulkan layers on its device.
  int (*extract)(Extractor& ex, int blob_index, Mat& feat, int type);
};
extern const VulkanBackendHooks* vulkan_backend_hooks;

struct Blob {
  std::string name;
  int producer = -1;           // layer index, -1 when only fed from outside
  std::vector<int> consumers;  // layer indexes
};

class Net {
 public:
  // The most layers, and the most blobs, one network may declare: far above
  // any real network (a few thousand); a description past it is refused.
  static constexpr int kMaxSize = 65536;

  Net();
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  Option opt;

  // Binds the network to a Vulkan device (by index or handle); call before
  // loading. With opt.use_vulkan_compute on a bound network runs its layers on
  // the device, and those without a Vulkan kernel on the CPU. Defined in nn_vulkan.
  void set_vulkan_device(int device_index);
  void set_vulkan_device(const VulkanDevice* vkdev);
  const VulkanDevice* vulkan_device() const { return vkdev_; }
  int vulkan_device_index() const { return vkdev_index_; }

  // kOk on success. The FILE* forms read from the current position and leave the
  // file just after what the network needed.
  int load_param(const DataReader& dr);
  int load_param(FILE* fp);
  int load_param(const char* path);
  int load_param_mem(const char* text);

  int load_model(const DataReader& dr);
  int load_model(FILE* fp);
  int load_model(const char* path);
  // Reads weights from at most length bytes; returns the bytes consumed, 0 on failure.
  size_t load_model(const unsigned char* mem, size_t length);

  void clear();

  Extractor create_extractor() const;

  int find_blob_index_by_name(const char* name) const;
  const std::vector<Blob>& blobs() const { return blobs_; }
  const std::vector<std::unique_ptr<Layer>>& layers() const { return layers_; }
  const std::string& last_error() const { return last_error_; }

 private:
  friend class Extractor;
  friend class VulkanExtraction;
  int fail(const std::string& message);
  // One layer line of the description: the layer, its blobs and parameters.
  int load_layer(const std::string& line, int line_number, int blob_count);
  // Names the layer's input and output blobs; kFailed (with the message) on a clash.
  int connect_blobs(Layer& layer, const std::vector<std::string>& tokens, int bottom_count, int top_count,
                    int blob_count);
  // Marks the layers that must run to compute blob_index from the blobs that
  // `known` reports; kFailed when a needed blob can be neither fed nor computed.
  int plan_layers(int blob_index, const std::function<bool(int)>& known, std::vector<char>& needed) const;
  // How many of the needed layers read each blob.
  std::vector<int> consumer_counts(const std::vector<char>& needed) const;
  int forward_layer(int layer_index, std::vector<Mat>& blob_mats, std::vector<int>& pending,
                    const std::vector<bool>& keep, const Option& opt) const;

  std::vector<Blob> blobs_;
  std::unordered_map<std::string, int> blob_by_name_;  // name -> index into blobs_
  std::vector<std::unique_ptr<Layer>> layers_;
  bool model_loaded_ = false;
  std::string last_error_;
  const VulkanDevice* vkdev_ = nullptr;
  int vkdev_index_ = -1;
};

class Extractor {
 public:
  void set_light_mode(bool enable) { opt_.lightmode = enable; }
  void set_num_threads(int num_threads) { opt_.num_threads = num_threads > 0 ? num_threads : 1; }
  void set_blob_vkallocator(VkAllocator* allocator) { opt_.blob_vkallocator = allocator; }
  void set_workspace_vkallocator(VkAllocator* allocator) { opt_.workspace_vkallocator = allocator; }
  void set_staging_vkallocator(VkAllocator* allocator) { opt_.staging_vkallocator = allocator; }

  // Feeds any blob; the network then uses it instead of computing it. kOk on success.
  int input(const char* blob_name, const Mat& in);
  int input(int blob_index, const Mat& in);
  // Runs only the layers the blob depends on. type 0 gives float32 with element pack 1.
  int extract(const char* blob_name, Mat& feat, int type = 0);
  int extract(int blob_index, Mat& feat, int type = 0);

  // Vulkan forms (nn_vulkan): a device blob as input; an extraction recorded
  // into the caller's command buffer, valid once cmd has been submitted.
  int input(const char* blob_name, const VkMat& in);
  int input(int blob_index, const VkMat& in);
  int extract(const char* blob_name, VkMat& feat, VkCompute& cmd);
  int extract(int blob_index, VkMat& feat, VkCompute& cmd);

  void clear();

 private:
  friend class Net;
  friend class VulkanExtraction;
  explicit Extractor(const Net* net);

  const Net* net_;
  Option opt_;
  std::vector<Mat> blob_mats_;
  std::vector<bool> fed_;
  std::shared_ptr<void> vk_state_;  // the device blobs of a Vulkan run, owned by nn_vulkan
};

}  // namespace nn
