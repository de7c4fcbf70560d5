#pragma once
// The plain tiled run of an upscaling network on a Vulkan device, shared by
// Real-CUGAN and Real-ESRGAN. Per tile row: the input rows go up once (raw
// bytes when the network has 16-bit and 8-bit storage, planar float RGB(A)
// otherwise); per tile: the preprocess shader cuts the padded tile (eight
// copies with TTA) and its alpha plane, the network runs on each copy, the
// alpha plane is enlarged, and the runner's postprocess writes the tile into
// the row's output; the row comes down once.
#include <functional>
#include <vector>

#include "nn/mat.h"
#include "nn/net.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"
#include "superres/tile_grid.h"
#include "superres/tiled_run_settings.h"

namespace zenko {

// What a postprocess recorder gets for one tile.
struct GpuTile {
  TileRect rect;
  int scale = 1;
  int tilesize = 0;
  int channels = 3;
  const nn::VkMat* rows = nullptr;                  // the uploaded input rows
  int rows_first = 0;                               // their first row in the image
  const std::vector<nn::VkMat>* outputs = nullptr;  // network output per copy
  const nn::VkMat* alpha = nullptr;                 // enlarged alpha (empty for 3 channels)
  const nn::VkMat* out_rows = nullptr;              // the row's output (scale·w x scale·th)

  // Push constants shared by the postprocess shaders.
  int crop_x() const { return rect.x0; }
  int crop_y() const { return rect.y0 - rows_first; }
  int offset_x() const { return rect.x0 * scale; }
  int gx_max() const { return rect.tw * scale; }
};

using GpuPostprocess = std::function<int(nn::VkCompute& cmd, const GpuTile& tile)>;

struct TiledGpuRunSettings : TiledRunSettings {
  // Submit and wait after each TTA copy's extraction instead of recording
  // all eight into one submission.
  bool submit_each_tta_copy = false;
  const nn::Pipeline* preprocess = nullptr;
  GpuPostprocess postprocess;  // records the tile's postprocess; 0 or -1
};

// One blob and one staging allocator of a device, held for a call, and run
// options that use them.
class DeviceAllocators {
 public:
  explicit DeviceAllocators(const nn::VulkanDevice* vkdev);
  ~DeviceAllocators();
  DeviceAllocators(const DeviceAllocators&) = delete;
  DeviceAllocators& operator=(const DeviceAllocators&) = delete;

  // `base` with its blob, workspace and staging allocators set to these.
  nn::Option options(nn::Option base) const;

 private:
  const nn::VulkanDevice* vkdev_;
  nn::VkAllocator* blob_;
  nn::VkAllocator* staging_;
};

// `in`: w x h interleaved BGR or BGRA bytes; `out`: scale·w x scale·h of the
// same form, already made. 0, or -1 when an allocation, a recording, an
// extraction, a submission or a download fails, or the network gives an
// output of the wrong shape.
int run_tiled_gpu(const TiledGpuRunSettings& settings, const nn::Mat& in, nn::Mat& out);
// The same with the caller's run options (and the allocators they name).
int run_tiled_gpu(const TiledGpuRunSettings& settings, const nn::Option& run_options, const nn::Mat& in, nn::Mat& out);

// A pass that runs the network only part of the way (the sync-gap passes):
// over the selected tiles of the grid, each preprocessed as the plain run
// does, one extractor per TTA copy fed the input (and `feed`) goes to
// `visit`, which records what it extracts into cmd. Every tile is submitted
// before the next is recorded. 0, or -1 as run_tiled_gpu.
using GpuTileVisitor = std::function<int(nn::VkCompute& cmd, nn::Extractor& ex, const TileRect& tile, int copy)>;
int visit_gpu_tiles(const TiledGpuRunSettings& settings, const nn::Option& run_options, const nn::Mat& in,
                    TileSelection selection, const GpuTileVisitor& visit);

}  // namespace zenko
