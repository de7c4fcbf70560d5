/*
 * Runs a network's layers for an Extractor on a Vulkan device, keeping a device blob beside each
 * host blob so data moves between host and device only when a consumer needs it. install registers
 * the device layers and the hook table once. extract derives the run options, plans the layers
 * needed for the requested blob, and forwards each one on the device. When a layer lacks Vulkan
 * support, its inputs are downloaded and it runs on the CPU. In light mode, host and device copies
 * are dropped after their last consumer unless the blob was fed or requested.
 */
#include "nn/vulkan/vulkan_extraction.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "nn/vulkan/gpu.h"
#include "nn/vulkan/vulkan_layer.h"

namespace nn {

// The device side of one extractor: a device blob beside each host blob, and
// the allocators the run took from the device when the caller gave none.
struct VulkanExtraction::State {
  // The blobs vector has one slot per network blob, indexed the same way as the extractor's
  // blob_mats_.
  explicit State(const VulkanDevice* d, size_t blob_count) : vkdev(d), blobs(blob_count) {}
  ~State() {
    // Device blobs are cleared first, before their allocators go back to the device's pool for
    // another user.
    blobs.clear();
    if (blob_allocator) vkdev->reclaim_blob_allocator(blob_allocator);
    if (staging_allocator) vkdev->reclaim_staging_allocator(staging_allocator);
  }
  const VulkanDevice* vkdev;
  std::vector<VkMat> blobs;
  VkAllocator* blob_allocator = nullptr;
  VkAllocator* staging_allocator = nullptr;
};

namespace {

// Always returns kFailed, so call sites can return the report directly.
int report(const Layer& layer, const char* what) {
  std::fprintf(stderr, "nn: layer %s (%s) %s\n", layer.name.c_str(), layer.type.c_str(), what);
  return kFailed;
}

std::atomic<bool> hide_fp16_storage{false};
std::atomic<bool> hide_int8_storage{false};

// Turns off each option the device does not support. The two storage options can also be hidden
// through hide_storage_features_for_testing; the arithmetic options cannot.
void fit_options(const VulkanDevice* vkdev, Option& opt) {
  const GpuInfo& info = vkdev->info();
  if (!info.support_fp16_storage || hide_fp16_storage) opt.use_fp16_storage = false;
  if (!info.support_int8_storage || hide_int8_storage) opt.use_int8_storage = false;
  if (!info.support_fp16_arithmetic) opt.use_fp16_arithmetic = false;
  if (!info.support_int8_arithmetic) opt.use_int8_arithmetic = false;
}

int extract_hook(Extractor& ex, int blob_index, Mat& feat, int type) {
  return VulkanExtraction::extract(ex, blob_index, feat, type);
}

const VulkanBackendHooks kHooks{fit_options, extract_hook};

}  // namespace

void hide_storage_features_for_testing(bool fp16, bool int8) {
  hide_fp16_storage = fp16;
  hide_int8_storage = int8;
}

// call_once makes concurrent install calls register the layers once. The hook pointer is set only
// after registration has finished.
void VulkanExtraction::install() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_vulkan_layers();
    vulkan_backend_hooks = &kHooks;
  });
}

VulkanExtraction::State& VulkanExtraction::state(Extractor& ex) {
  // The state is created on first use for each extractor and sized from the network's blob count.
  if (!ex.vk_state_) ex.vk_state_ = std::make_shared<State>(ex.net_->vkdev_, ex.net_->blobs_.size());
  return *static_cast<State*>(ex.vk_state_.get());
}

Option VulkanExtraction::run_options(Extractor& ex) {
  State& s = state(ex);
  Option opt = ex.opt_;
  // Allocators the caller supplies take precedence. Otherwise the run acquires one of each kind
  // per extractor and reuses it on later calls. Workspaces fall back to the blob allocator.
  if (!opt.blob_vkallocator) {
    if (!s.blob_allocator) s.blob_allocator = s.vkdev->acquire_blob_allocator();
    opt.blob_vkallocator = s.blob_allocator;
  }
  if (!opt.workspace_vkallocator) opt.workspace_vkallocator = opt.blob_vkallocator;
  if (!opt.staging_vkallocator) {
    if (!s.staging_allocator) s.staging_allocator = s.vkdev->acquire_staging_allocator();
    opt.staging_vkallocator = s.staging_allocator;
  }
  return opt;
}

int VulkanExtraction::input(Extractor& ex, int blob_index, const VkMat& in) {
  if (blob_index < 0 || blob_index >= static_cast<int>(ex.blob_mats_.size()) || in.empty()) return kFailed;
  if (!ex.net_->vkdev_) {
    std::fprintf(stderr, "nn: a device blob fed to a network without a Vulkan device\n");
    return kFailed;
  }
  // Feeding a device blob drops any host copy so the stale one is never used, and fed_ keeps the
  // blob alive in light mode.
  state(ex).blobs[blob_index] = in;
  ex.blob_mats_[blob_index].release();
  ex.fed_[blob_index] = true;
  return kOk;
}

int VulkanExtraction::extract(Extractor& ex, int blob_index, Mat& feat, int type) {
  if (blob_index < 0 || blob_index >= static_cast<int>(ex.blob_mats_.size())) return kFailed;
  const Option opt = run_options(ex);
  State& s = state(ex);
  VkCompute cmd(s.vkdev);
  if (run(ex, blob_index, cmd, opt) != 0) return kFailed;
  // run only records work. When no host copy exists, the download is recorded and submit_and_wait
  // runs everything recorded, including the layers.
  if (ex.blob_mats_[blob_index].empty()) {
    Mat host;
    if (cmd.record_download(s.blobs[blob_index], host, opt) != 0 || cmd.submit_and_wait() != 0) return kFailed;
    ex.blob_mats_[blob_index] = host;
  }
  feat = ex.blob_mats_[blob_index];
  // Type 0 asks for an unpacked result, so packed blobs are converted to elempack 1.
  if (type == 0 && feat.elempack != 1) {
    Mat unpacked;
    convert_packing(feat, unpacked, 1, opt);
    feat = unpacked;
  }
  return feat.empty() ? kFailed : kOk;
}

int VulkanExtraction::extract(Extractor& ex, int blob_index, VkMat& feat, VkCompute& cmd) {
  if (blob_index < 0 || blob_index >= static_cast<int>(ex.blob_mats_.size())) return kFailed;
  // Nothing is submitted here: the work and any upload are recorded into the caller's cmd, which
  // must belong to the network's device, and the caller submits it.
  if (!ex.net_->vkdev_ || cmd.vkdev() != ex.net_->vkdev_) {
    std::fprintf(stderr, "nn: extraction into a command buffer of another device\n");
    return kFailed;
  }
  const Option opt = run_options(ex);
  State& s = state(ex);
  if (run(ex, blob_index, cmd, opt) != 0) return kFailed;
  if (s.blobs[blob_index].empty() && cmd.record_upload(ex.blob_mats_[blob_index], s.blobs[blob_index], opt) != 0)
    return kFailed;
  feat = s.blobs[blob_index];
  return kOk;
}

int VulkanExtraction::forward_on_device(Extractor& ex, const Layer& layer, VkCompute& cmd, const Option& opt) {
  std::vector<VkMat>& blobs = state(ex).blobs;
  // Inputs that exist only on the host are uploaded; this records a transfer and does not run it.
  for (int b : layer.bottoms)
    if (blobs[b].empty() && cmd.record_upload(ex.blob_mats_[b], blobs[b], opt) != 0)
      return report(layer, "cannot move its input to the device");
  if (layer.one_blob_only) {
    VkMat top;
    if (layer.forward(blobs[layer.bottoms[0]], top, cmd, opt) != 0) return report(layer, "failed on the device");
    if (top.empty()) return report(layer, "gave no output");
    blobs[layer.tops[0]] = std::move(top);
  } else {
    std::vector<VkMat> bottoms;
    for (int b : layer.bottoms) bottoms.push_back(blobs[b]);
    std::vector<VkMat> tops(layer.tops.size());
    if (layer.forward(bottoms, tops, cmd, opt) != 0) return report(layer, "failed on the device");
    // A multi-output layer must return exactly as many tops as it declares.
    if (tops.size() != layer.tops.size()) return report(layer, "gave the wrong number of outputs");
    for (size_t i = 0; i < tops.size(); ++i) {
      if (tops[i].empty()) return report(layer, "gave no output");
      blobs[layer.tops[i]] = std::move(tops[i]);
    }
  }
  return kOk;
}

int VulkanExtraction::run(Extractor& ex, int blob_index, VkCompute& cmd, const Option& opt) {
  if (!ex.net_->model_loaded_) {
    std::fprintf(stderr, "nn: extract before the weights were loaded\n");
    return kFailed;
  }
  const Net& net = *ex.net_;
  std::vector<Mat>& mats = ex.blob_mats_;
  std::vector<VkMat>& blobs = state(ex).blobs;
  std::vector<char> needed;
  auto known = [&](int b) { return !mats[b].empty() || !blobs[b].empty(); };
  // A blob that is already present on either side needs no layers run.
  if (known(blob_index)) return kOk;
  if (net.plan_layers(blob_index, known, needed) != kOk) return kFailed;
  // pending counts the remaining consumers of each blob among the needed layers. keep protects fed
  // blobs and the requested blob from light-mode release.
  std::vector<int> pending = net.consumer_counts(needed);
  std::vector<bool> keep = ex.fed_;
  keep[blob_index] = true;

  // Needed layers run in index order, and the first failure stops the run.
  for (size_t l = 0; l < needed.size(); ++l)
    if (needed[l] && forward_layer(ex, static_cast<int>(l), pending, keep, cmd, opt) != kOk) return kFailed;
  return kOk;
}

int VulkanExtraction::forward_layer(Extractor& ex, int layer_index, std::vector<int>& pending,
                                    const std::vector<bool>& keep, VkCompute& cmd, const Option& opt) {
  const Layer& layer = *ex.net_->layers_[layer_index];
  if (layer.support_vulkan) {
    if (forward_on_device(ex, layer, cmd, opt) != kOk) return kFailed;
    // After a device layer, the host copy of an input is dropped once its last consumer has run,
    // unless the input is kept.
    for (int b : layer.bottoms)
      if (--pending[b] == 0 && opt.lightmode && !keep[b]) ex.blob_mats_[b].release();
  } else if (forward_on_cpu(ex, layer_index, pending, keep, cmd, opt) != kOk) {
    return kFailed;
  }
  std::vector<VkMat>& blobs = state(ex).blobs;
  for (int b : layer.bottoms)
    if (pending[b] == 0 && opt.lightmode && !keep[b]) blobs[b].release();
  return kOk;
}

int VulkanExtraction::forward_on_cpu(Extractor& ex, int layer_index, std::vector<int>& pending,
                                     const std::vector<bool>& keep, VkCompute& cmd, const Option& opt) {
  const Layer& layer = *ex.net_->layers_[layer_index];
  std::vector<Mat>& mats = ex.blob_mats_;
  std::vector<VkMat>& blobs = state(ex).blobs;
  // The CPU needs the inputs now: download them and run what was recorded.
  bool downloaded = false;
  // Only inputs without a host copy are downloaded. A single submit_and_wait then fetches them and
  // also completes all device layers recorded earlier, so the CPU reads finished results.
  for (int b : layer.bottoms) {
    if (!mats[b].empty()) continue;
    if (cmd.record_download(blobs[b], mats[b], opt) != kOk) return report(layer, "cannot fetch its input");
    downloaded = true;
  }
  if (downloaded && cmd.submit_and_wait() != kOk) return report(layer, "cannot fetch its input");
  return ex.net_->forward_layer(layer_index, mats, pending, keep, opt) != kOk ? kFailed : kOk;
}

}  // namespace nn
