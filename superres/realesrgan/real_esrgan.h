#pragma once
// The Real-ESRGAN runner for one device (a Vulkan GPU, or the CPU for gpuid
// -1). The driver makes one per device entry, loads a network of the model
// pack into it, sets scale, tilesize and prepadding, and shares it among that
// device's processing threads, which call process() concurrently.
#include <memory>

#include "modelpack/model_pack_reader.h"
#include "modelpack/quorix_model_data.h"
#include "nn/mat.h"
#include "nn/net.h"
#include "superres/alpha_enlargers.h"
#include "superres/tiled_run_settings.h"
#include "superres/upscale_runner.h"

namespace nn {
class Pipeline;
class VkCompute;
}  // namespace nn

namespace zenko {

struct GpuTile;

class RealEsrgan : public UpscaleRunner {
 public:
  // num_threads: the CPU runner's thread count (0: the runtime's default); a
  // GPU runner keeps the runtime's default.
  RealEsrgan(int gpuid, bool tta_mode, int num_threads = 0);
  ~RealEsrgan() override;
  RealEsrgan(const RealEsrgan&) = delete;
  RealEsrgan& operator=(const RealEsrgan&) = delete;

  // The network of `uniqueid` (param entry type 2, weights type 1), the
  // built-in shader pipelines on a GPU and the bicubic alpha layers. 0, or
  // -1 (also for a GPU index with no device).
  int load(ModelPackReader& reader, int uniqueid);

  // One image: `in` w x h, 3 (BGR) or 4 (BGRA) interleaved bytes; `out`
  // already made at scale·w x scale·h in the same form. Writes a progress
  // line per tile on standard error. 0 on success; -1 when the device work
  // fails or the network does not enlarge by `scale`. The CPU gives the
  // GPU's bytes within one level (the device rounds its sums otherwise).
  int process(const nn::Mat& in, nn::Mat& out) const override;

  // Set by the driver after a successful load, before the first process().
  int scale = 4;
  int tilesize = 0;
  int prepadding = 10;

 private:
  // What the runs on both devices share: network, tiling, TTA, alpha, progress.
  TiledRunSettings run_settings() const;
  int record_postprocess(nn::VkCompute& cmd, const GpuTile& tile) const;

  const bool on_gpu_;
  nn::Net net_;
  std::unique_ptr<nn::Pipeline> preprocess_pipeline_;
  std::unique_ptr<nn::Pipeline> postprocess_pipeline_;
  AlphaEnlargers alpha_;
  bool tta_mode_ = false;
  std::shared_ptr<QuorixModelData> weights_entry_;
  std::shared_ptr<QuorixModelData> param_entry_;
};

}  // namespace zenko
