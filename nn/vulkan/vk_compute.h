#pragma once
// Recorded device work: uploads, downloads, copies and pipeline dispatches in
// one command buffer, run by submit_and_wait. Everything a recorded command
// uses is kept alive until its submission has finished. A failure while
// recording is reported by the record call and again by submit_and_wait,
// which then runs nothing; reset clears it.
#include <vector>

#include "nn/mat.h"
#include "nn/option.h"
#include "nn/status.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_mat.h"

namespace nn {

class VulkanDevice;

class VkCompute {
 public:
  explicit VkCompute(const VulkanDevice* vkdev);
  ~VkCompute();
  VkCompute(const VkCompute&) = delete;
  VkCompute& operator=(const VkCompute&) = delete;

  // Host to device in the storage form of opt: 32-bit floats become 16-bit
  // with use_fp16_storage, packed float elements are unpacked; other element
  // types go as they are. dst comes from opt.blob_vkallocator.
  int record_upload(const Mat& src, VkMat& dst, const Option& opt);
  // Device to host, 16-bit floats back to 32-bit. dst is filled by
  // submit_and_wait; a dst that already has the result's shape is written in
  // place (also memory it borrows), otherwise it is created anew.
  int record_download(const VkMat& src, Mat& dst, const Option& opt);
  // The same moves without any change of element type.
  int record_clone(const Mat& src, VkMat& dst, const Option& opt);
  int record_clone(const VkMat& src, Mat& dst, const Option& opt);
  int record_clone(const VkMat& src, VkMat& dst, const Option& opt);

  // One dispatch over dispatcher's w x h x c (or the given extent) invocations.
  // Bindings go to 0..n-1 (an empty VkMat binds a small unused buffer);
  // constants are the push constants in order.
  int record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings,
                      const std::vector<vk_constant_type>& constants, const VkMat& dispatcher);
  int record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings,
                      const std::vector<vk_constant_type>& constants, int x, int y, int z);

  // Runs what was recorded, waits, fills the downloads and starts over empty.
  // kOk on success, kFailed after a recording failure or a device error.
  int submit_and_wait();
  // Drops what was recorded (and a recorded failure) without running it.
  int reset();

  const VulkanDevice* vkdev() const { return vkdev_; }
  // opt's allocators, or ones this command buffer takes from the device when
  // opt names none (given back when it is destroyed; the buffers stay valid).
  VkAllocator* blob_allocator(const Option& opt);
  VkAllocator* staging_allocator(const Option& opt);

 private:
  struct Download {
    VkMat staging;
    Mat dst;
    bool from_fp16;
  };

  bool begin();
  int fail(const char* what);
  void barrier();
  void copy_buffer(const VkMat& src, const VkMat& dst);
  // A descriptor set of the pipeline's layout with the bindings' buffers (a
  // placeholder for an empty one), kept until the submission has finished.
  int write_descriptor_set(const Pipeline* pipeline, const std::vector<VkMat>& bindings, VkDescriptorSet& set);
  int record_upload_as(const Mat& src, VkMat& dst, const Option& opt, bool cast);
  int record_download_as(const VkMat& src, Mat& dst, const Option& opt, bool cast);
  void release_recorded();

  const VulkanDevice* vkdev_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool recording_ = false;
  bool failed_ = false;
  VkAllocator* own_blob_allocator_ = nullptr;
  VkAllocator* own_staging_allocator_ = nullptr;
  VkMat dummy_;
  std::vector<VkMat> kept_;
  std::vector<Download> downloads_;
  std::vector<VkDescriptorPool> descriptor_pools_;
};

}  // namespace nn
