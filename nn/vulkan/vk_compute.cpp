/*
 * Records uploads, downloads, buffer copies and compute dispatches into one primary command
 * buffer, then submits it and waits on a fence. Each record call first goes through begin, which
 * starts recording lazily. Every copy and dispatch is followed by a global memory barrier, and
 * every VkMat it touches is kept in kept_ until the submission is over. Downloads only copy into
 * mapped staging memory on the device; submit_and_wait copies that into the host Mat after the
 * fence signals. Any failure sets failed_ through fail, so later record calls stop at begin, and
 * submit_and_wait then discards everything and clears the flag.
 */
#include "nn/vulkan/vk_compute.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "nn/vulkan/vulkan_device.h"

namespace nn {

namespace {

// Copies channel by channel between two layouts of the same shape, converting
// 32-bit floats to 16-bit or back when asked.
enum class Convert { None, ToFp16, FromFp16 };

// For each of `channels` channels, copies `plane` values starting at q * cstep * elemsize on each
// side, leaving the gap between plane and cstep untouched. For example, with plane 6, src_cstep 8
// and src_elemsize 4, channel 2 starts at byte 64 of src. The None branch copies plane *
// src_elemsize bytes, so it expects equal element sizes on both sides.
void copy_channels(const void* src, size_t src_cstep, size_t src_elemsize, void* dst, size_t dst_cstep,
                   size_t dst_elemsize, size_t plane, int channels, Convert convert) {
  for (int q = 0; q < channels; ++q) {
    const auto* s = static_cast<const unsigned char*>(src) + q * src_cstep * src_elemsize;
    auto* o = static_cast<unsigned char*>(dst) + q * dst_cstep * dst_elemsize;
    if (convert == Convert::None) {
      std::memcpy(o, s, plane * src_elemsize);
    } else if (convert == Convert::ToFp16) {
      const auto* f = reinterpret_cast<const float*>(s);
      auto* h = reinterpret_cast<unsigned short*>(o);
      for (size_t i = 0; i < plane; ++i) h[i] = float32_to_float16(f[i]);
    } else {
      const auto* h = reinterpret_cast<const unsigned short*>(s);
      auto* f = reinterpret_cast<float*>(o);
      for (size_t i = 0; i < plane; ++i) f[i] = float16_to_float32(h[i]);
    }
  }
}

// The blob's shape with another element size: uploads and downloads convert
// between fp32 and fp16 on the way.
MatShape with_elemsize(const MatShape& shape, size_t elemsize) {
  MatShape converted = shape;
  converted.elemsize = elemsize;
  return converted;
}

}  // namespace

// With a null device the object is only marked failed and its handles stay null; the destructor
// and reset check vkdev_ before touching anything.
VkCompute::VkCompute(const VulkanDevice* vkdev) : vkdev_(vkdev) {
  if (!vkdev_) {
    failed_ = true;
    return;
  }
  const VulkanDeviceApi& vk = vkdev_->api();
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Needed so release_recorded can reset this single buffer with vkResetCommandBuffer and reuse it
  // for the next recording.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = vkdev_->compute_queue_family_index();
  VkCommandBufferAllocateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  bufferInfo.commandBufferCount = 1;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The comma expression stores the pool in bufferInfo only after the pool exists. The || chain
  // stops at the first failure, and handles created before it are destroyed later by the
  // destructor.
  if (vk.vkCreateCommandPool(vkdev_->vk_device(), &poolInfo, nullptr, &pool_) != VK_SUCCESS ||
      (bufferInfo.commandPool = pool_,
       vk.vkAllocateCommandBuffers(vkdev_->vk_device(), &bufferInfo, &command_buffer_) != VK_SUCCESS) ||
      vk.vkCreateFence(vkdev_->vk_device(), &fenceInfo, nullptr, &fence_) != VK_SUCCESS) {
    std::fprintf(stderr, "nn: cannot create a command buffer\n");
    failed_ = true;
  }
}

VkCompute::~VkCompute() {
  if (!vkdev_) return;
  const VulkanDeviceApi& vk = vkdev_->api();
  // Runs before the pool is destroyed, because it resets a command buffer allocated from that pool
  // and frees the per-dispatch descriptor pools.
  release_recorded();
  dummy_.release();
  if (fence_) vk.vkDestroyFence(vkdev_->vk_device(), fence_, nullptr);
  if (pool_) vk.vkDestroyCommandPool(vkdev_->vk_device(), pool_, nullptr);
  // Allocators taken lazily by blob_allocator and staging_allocator go back to the device; buffers
  // made from them stay valid.
  if (own_blob_allocator_) vkdev_->reclaim_blob_allocator(own_blob_allocator_);
  if (own_staging_allocator_) vkdev_->reclaim_staging_allocator(own_staging_allocator_);
}

// Returns kFailed so record calls can write `return fail(...)`, and leaves failed_ set until
// submit_and_wait or reset.
int VkCompute::fail(const char* what) {
  std::fprintf(stderr, "nn: %s\n", what);
  failed_ = true;
  return kFailed;
}

bool VkCompute::begin() {
  if (failed_) return false;
  // Already recording means nothing to do, so many record calls share one buffer; ONE_TIME_SUBMIT
  // fits because the buffer is reset after every submission.
  if (recording_) return true;
  VkCommandBufferBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkdev_->api().vkBeginCommandBuffer(command_buffer_, &info) != VK_SUCCESS) {
    fail("cannot begin a command buffer");
    return false;
  }
  recording_ = true;
  return true;
}

void VkCompute::barrier() {
  // Every command sees the results of every command before it (also those of
  // earlier submissions), and the host sees them once the fence signals.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                          VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
  vkdev_->api().vkCmdPipelineBarrier(
      command_buffer_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
      &barrier, 0, nullptr, 0, nullptr);
}

void VkCompute::copy_buffer(const VkMat& src, const VkMat& dst) {
  VkBufferCopy region{};
  region.srcOffset = src.buffer_offset();
  region.dstOffset = dst.buffer_offset();
  // Byte offsets let several VkMats share one buffer. The size comes from src, so dst must be at
  // least as large; every caller here creates dst from the same shape.
  region.size = src.total() * src.elemsize;
  vkdev_->api().vkCmdCopyBuffer(command_buffer_, src.buffer(), dst.buffer(), 1, &region);
  barrier();
  // These references keep both buffers alive until release_recorded, which runs only after the
  // fence or a device wait.
  kept_.push_back(src);
  kept_.push_back(dst);
}

VkAllocator* VkCompute::blob_allocator(const Option& opt) {
  if (opt.blob_vkallocator) return opt.blob_vkallocator;
  // Taken once on first need and reused for every later call without an allocator in opt.
  if (!own_blob_allocator_) own_blob_allocator_ = vkdev_->acquire_blob_allocator();
  return own_blob_allocator_;
}

VkAllocator* VkCompute::staging_allocator(const Option& opt) {
  if (opt.staging_vkallocator) return opt.staging_vkallocator;
  if (!own_staging_allocator_) own_staging_allocator_ = vkdev_->acquire_staging_allocator();
  return own_staging_allocator_;
}

int VkCompute::record_upload_as(const Mat& src_in, VkMat& dst, const Option& opt, bool cast) {
  if (!begin()) return kFailed;
  if (src_in.empty()) return fail("upload of an empty blob");
  Mat src = src_in;
  // Only packed 32-bit blobs are unpacked to elempack 1, so the fp16 conversion below works value
  // by value.
  if (cast && src.elempack != 1 && src.elembits() == 32) {
    convert_packing(src_in, src, 1, opt);
    if (src.empty()) return fail("cannot unpack a blob for upload");
  }
  // For example, an fp32 blob (elemsize 4) with use_fp16_storage gives staging and device blobs of
  // elemsize 2, filled through float32_to_float16. A clone (cast false) never converts.
  const bool to_fp16 = cast && opt.use_fp16_storage && src.elembits() == 32;
  const size_t elemsize = to_fp16 ? 2u : src.elemsize;
  VkMat staging;
  staging.create_like(with_elemsize(src, elemsize), staging_allocator(opt));
  if (staging.empty()) return fail("out of staging memory for an upload");
  // The host data is copied into staging now, at record time, so changes to src after this call
  // are not uploaded.
  copy_channels(src.data, src.cstep, src.elemsize, staging.mapped_ptr(), staging.cstep, elemsize,
                static_cast<size_t>(src.w) * src.h * src.d, src.c, to_fp16 ? Convert::ToFp16 : Convert::None);
  VkMat made;
  made.create_like(with_elemsize(src, elemsize), blob_allocator(opt));
  if (made.empty()) return fail("out of device memory for an upload");
  copy_buffer(staging, made);
  // dst is assigned only after every step has succeeded, so a failed upload leaves the caller's
  // dst as it was.
  dst = made;
  return kOk;
}

int VkCompute::record_download_as(const VkMat& src, Mat& dst, const Option& opt, bool cast) {
  if (!begin()) return kFailed;
  if (src.empty()) return fail("download of an empty blob");
  // Only unpacked 16-bit blobs are widened: a 10x10x3 fp16 blob comes down as a float Mat of
  // elemsize 4, while a packed fp16 blob stays 16-bit.
  const bool from_fp16 = cast && src.elembits() == 16 && src.elempack == 1;
  const size_t elemsize = from_fp16 ? 4u : src.elemsize;
  // A dst that matches in dims, every extent, element size and packing is written where it already
  // points. Otherwise create_like replaces it with new host memory.
  const bool in_place = !dst.empty() && dst.dims == src.dims && dst.w == src.w && dst.h == src.h && dst.d == src.d &&
                        dst.c == src.c && dst.elemsize == elemsize && dst.elempack == src.elempack;
  if (!in_place) {
    dst.create_like(with_elemsize(src, elemsize));
    if (dst.empty()) return fail("out of memory for a download");
  }
  VkMat staging;
  // Staging keeps the device element size; any fp16-to-fp32 widening happens on the host in
  // submit_and_wait.
  staging.create_like(src, staging_allocator(opt));
  if (staging.empty()) return fail("out of staging memory for a download");
  copy_buffer(src, staging);
  // dst holds the result only after submit_and_wait has copied it out of staging.
  downloads_.push_back(Download{staging, dst, from_fp16});
  return kOk;
}

int VkCompute::record_upload(const Mat& src, VkMat& dst, const Option& opt) {
  return record_upload_as(src, dst, opt, true);
}
int VkCompute::record_download(const VkMat& src, Mat& dst, const Option& opt) {
  return record_download_as(src, dst, opt, true);
}
int VkCompute::record_clone(const Mat& src, VkMat& dst, const Option& opt) {
  return record_upload_as(src, dst, opt, false);
}
int VkCompute::record_clone(const VkMat& src, Mat& dst, const Option& opt) {
  return record_download_as(src, dst, opt, false);
}

// A device-side copy into a new blob of the same shape from the blob allocator.
int VkCompute::record_clone(const VkMat& src, VkMat& dst, const Option& opt) {
  if (!begin()) return kFailed;
  if (src.empty()) return fail("copy of an empty blob");
  VkMat made;
  made.create_like(src, blob_allocator(opt));
  if (made.empty()) return fail("out of device memory for a copy");
  copy_buffer(src, made);
  dst = made;
  return kOk;
}

int VkCompute::record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings,
                               const std::vector<vk_constant_type>& constants, const VkMat& dispatcher) {
  // A dispatcher may be a bare shape (w, h, c set by hand, d left 0).
  return record_pipeline(pipeline, bindings, constants, dispatcher.w, dispatcher.h * std::max(dispatcher.d, 1),
                         dispatcher.c);
}

int VkCompute::record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings,
                               const std::vector<vk_constant_type>& constants, int x, int y, int z) {
  if (!begin()) return kFailed;
  if (!pipeline || !pipeline->created()) return fail("dispatch of a pipeline that was not created");
  if (pipeline->vkdev() != vkdev_) return fail("dispatch of a pipeline made for another device");
  if (static_cast<int>(bindings.size()) != pipeline->binding_count())
    return fail("dispatch with the wrong number of buffers");
  if (static_cast<int>(constants.size()) < pipeline->push_constant_count())
    return fail("dispatch with too few push constants");
  if (x <= 0 || y <= 0 || z <= 0) return fail("dispatch over an empty extent");
  const auto& limits = vkdev_->info().limits;
  // Rounded-up division: x 100 with local_size_x 64 gives 2 groups. The extra invocations reach
  // the kernel, which must bound-check them itself.
  const std::uint32_t groups[3] = {(x + pipeline->local_size_x - 1) / pipeline->local_size_x,
                                   (y + pipeline->local_size_y - 1) / pipeline->local_size_y,
                                   (z + pipeline->local_size_z - 1) / pipeline->local_size_z};
  for (int k = 0; k < 3; ++k)
    if (groups[k] > limits.maxComputeWorkGroupCount[k]) return fail("dispatch larger than the device allows");

  const VulkanDeviceApi& vk = vkdev_->api();
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Without bindings set stays null and no descriptor set is bound.
  if (!bindings.empty() && write_descriptor_set(pipeline, bindings, set) != kOk) return kFailed;

  vk.vkCmdBindPipeline(command_buffer_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline());
  if (set != VK_NULL_HANDLE)
    vk.vkCmdBindDescriptorSets(command_buffer_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline_layout(), 0, 1, &set,
                               0, nullptr);
  // Sends push_constant_count * 4 bytes from the start of constants; constants beyond that count,
  // allowed by the check above, are ignored.
  if (pipeline->push_constant_count() > 0)
    vk.vkCmdPushConstants(command_buffer_, pipeline->pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                          static_cast<std::uint32_t>(pipeline->push_constant_count()) * 4, constants.data());
  vk.vkCmdDispatch(command_buffer_, groups[0], groups[1], groups[2]);
  barrier();
  return kOk;
}

int VkCompute::write_descriptor_set(const Pipeline* pipeline, const std::vector<VkMat>& bindings,
                                    VkDescriptorSet& set) {
  const VulkanDeviceApi& vk = vkdev_->api();
  const VkDevice device = vkdev_->vk_device();
  // Each dispatch gets its own pool, sized for exactly its buffers and one set.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, static_cast<std::uint32_t>(bindings.size())};
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (vk.vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS)
    return fail("cannot create a descriptor pool");
  // Stored before allocating, so the pool is destroyed by release_recorded even if allocation
  // fails; destroying the pool frees its set.
  descriptor_pools_.push_back(pool);
  VkDescriptorSetLayout layout = pipeline->descriptorset_layout();
  VkDescriptorSetAllocateInfo setInfo{};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  setInfo.descriptorPool = pool;
  setInfo.descriptorSetCount = 1;
  setInfo.pSetLayouts = &layout;
  if (vk.vkAllocateDescriptorSets(device, &setInfo, &set) != VK_SUCCESS)
    return fail("cannot allocate a descriptor set");

  std::vector<VkDescriptorBufferInfo> infos(bindings.size());
  std::vector<VkWriteDescriptorSet> writes(bindings.size());
  for (size_t b = 0; b < bindings.size(); ++b) {
    const VkMat* m = &bindings[b];
    if (m->empty()) {
      // Created on the first empty binding, four elements of four bytes, and reused until
      // destruction; release_recorded does not drop it.
      if (dummy_.empty()) dummy_.create(4, 4u, 1, blob_allocator(Option()));
      if (dummy_.empty()) return fail("out of device memory for a placeholder buffer");
      m = &dummy_;
    }
    // The range is the buffer's capacity, not the blob's current total size.
    infos[b] = {m->buffer(), m->buffer_offset(), m->buffer_capacity()};
    writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[b].dstSet = set;
    writes[b].dstBinding = static_cast<std::uint32_t>(b);
    writes[b].descriptorCount = 1;
    writes[b].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[b].pBufferInfo = &infos[b];
    kept_.push_back(*m);
  }
  vk.vkUpdateDescriptorSets(device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  return kOk;
}

int VkCompute::submit_and_wait() {
  // Nothing recorded is run. reset drops it, and failed_ is forced false so recording can start
  // again.
  if (failed_) {
    std::fprintf(stderr, "nn: recorded work not run after an earlier failure\n");
    reset();
    failed_ = false;
    return kFailed;
  }
  if (!recording_) return kOk;
  const VulkanDeviceApi& vk = vkdev_->api();
  const VkDevice device = vkdev_->vk_device();
  // Cleared before ending, so whatever happens next begins a fresh recording.
  recording_ = false;
  int result = 0;
  // Ends, submits and waits with no timeout, in that order; the first failure skips the rest.
  if (vk.vkEndCommandBuffer(command_buffer_) != VK_SUCCESS || vkdev_->submit(command_buffer_, fence_) != VK_SUCCESS ||
      vk.vkWaitForFences(device, 1, &fence_, VK_TRUE, UINT64_MAX) != VK_SUCCESS) {
    std::fprintf(stderr, "nn: device work failed\n");
    result = -1;
    vk.vkDeviceWaitIdle(device);  // nothing of it may still run when its buffers go
  } else {
    // The fence has signalled, so staging memory holds the device results; plane comes from dst's
    // w * h * d.
    for (Download& d : downloads_) {
      const size_t plane = static_cast<size_t>(d.dst.w) * d.dst.h * d.dst.d;
      copy_channels(d.staging.mapped_ptr(), d.staging.cstep, d.staging.elemsize, d.dst.data, d.dst.cstep,
                    d.dst.elemsize, plane, d.dst.c, d.from_fp16 ? Convert::FromFp16 : Convert::None);
    }
  }
  // Reset on both paths so the next submission can signal it again.
  vk.vkResetFences(device, 1, &fence_);
  release_recorded();
  return result;
}

int VkCompute::reset() {
  if (!vkdev_) return kFailed;
  if (recording_) {
    vkdev_->api().vkEndCommandBuffer(command_buffer_);
    recording_ = false;
  }
  release_recorded();
  // Clears the failure unless construction never created the pool or the fence.
  failed_ = pool_ == VK_NULL_HANDLE || fence_ == VK_NULL_HANDLE;
  return failed_ ? kFailed : kOk;
}

// Must run only when no submission is pending: the command buffer is reset, descriptor pools are
// destroyed, and kept buffers and pending downloads are released.
void VkCompute::release_recorded() {
  const VulkanDeviceApi& vk = vkdev_->api();
  if (command_buffer_) vk.vkResetCommandBuffer(command_buffer_, 0);
  for (VkDescriptorPool pool : descriptor_pools_) vk.vkDestroyDescriptorPool(vkdev_->vk_device(), pool, nullptr);
  descriptor_pools_.clear();
  kept_.clear();
  downloads_.clear();
}

}  // namespace nn
