#pragma once
// The Real-CUGAN runner for one device (a Vulkan GPU, or the CPU for gpuid
// -1). The driver makes one per device entry, loads a network of the model
// pack into it, sets the five tiling settings and shares it among that
// entry's processing threads, which call process() concurrently.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modelpack/model_pack_reader.h"
#include "modelpack/quorix_model_data.h"
#include "nn/mat.h"
#include "nn/net.h"
#include "superres/alpha_enlargers.h"
#include "superres/realcugan/cugan_pipelines.h"
#include "superres/realcugan/gap_feature_cache.h"
#include "superres/tile_grid.h"
#include "superres/tiled_cpu_run.h"
#include "superres/tiled_gpu_run.h"
#include "superres/upscale_runner.h"

namespace nn {
class VulkanDevice;
}  // namespace nn

namespace zenko {

class RealCugan : public UpscaleRunner {
 public:
  // num_threads: the network's CPU thread count (the driver passes its
  // processing-thread count for the CPU entry, 1 for a GPU).
  RealCugan(int gpuid, bool tta_mode, int num_threads);
  ~RealCugan() override;
  RealCugan(const RealCugan&) = delete;
  RealCugan& operator=(const RealCugan&) = delete;

  // The network of `uniqueid` (param entry type 2, weights type 1), the
  // shader pipelines on a GPU and the bicubic alpha layers. 0, or -1.
  int load(ModelPackReader& reader, int uniqueid);

  // One image: `in` w x h, 3 (BGR) or 4 (BGRA) interleaved bytes; `out`
  // already made at scale·w x scale·h in the same form. 0 on success; -1
  // for other channel counts, a failed device step, a network output of the
  // wrong shape. An image above its tile with syncgap 1-3 takes the
  // sync-gap run of that mode, the rest the plain tiled run.
  int process(const nn::Mat& in, nn::Mat& out) const override;
  int process_on_cpu(const nn::Mat& in, nn::Mat& out) const;

  // Set by the driver after a successful load, before the first process().
  int noise = 0;
  int scale = 2;
  int tilesize = 0;
  int prepadding = 0;
  int syncgap = 0;

  // For tests: called after each gap blob's synchronisation with the blobs
  // averaged (host floats, element pack 1, in collection order) and the
  // call's cache, which then holds the mean under every key of the grid.
  using GapSyncObserver =
      std::function<void(const std::string& name, const std::vector<nn::Mat>& blobs, const GapFeatureCache& cache)>;
  GapSyncObserver after_gap_sync;

 private:
  int process_on_gpu(const nn::Mat& in, nn::Mat& out) const;
  // What the plain runs on both devices share: network, tiling, TTA, alpha.
  TiledRunSettings run_settings() const;
  // The plain GPU run's settings (its pipelines, alpha and postprocess).
  TiledGpuRunSettings gpu_run_settings() const;
  // The plain CPU run's settings (the residual at scale 4).
  TiledCpuRunSettings cpu_run_settings() const;
  // Sync-gap modes 1-3 (the image is larger than its tile), GPU or CPU.
  int process_sync_gap(const nn::Mat& in, nn::Mat& out) const;

  const nn::VulkanDevice* vkdev_ = nullptr;
  nn::Net net_;
  CuganPipelines pipelines_;
  AlphaEnlargers alpha_;
  bool tta_mode_ = false;
  std::shared_ptr<QuorixModelData> weights_entry_;
  std::shared_ptr<QuorixModelData> param_entry_;
};

}  // namespace zenko
