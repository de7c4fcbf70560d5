#include "superres/tiled_gpu_run.h"

#include <cstdio>

#include "nn/vulkan/vulkan_device.h"
#include "superres/truncated_pixels.h"
#include "superres/tta_copies.h"

namespace zenko {

namespace {

int failed(const char* what) {
  std::fprintf(stderr, "upscale: %s\n", what);
  return -1;
}

// One blob and one staging allocator of the device for the whole call.
class DeviceAllocators {
 public:
  explicit DeviceAllocators(const nn::VulkanDevice* vkdev)
      : vkdev_(vkdev), blob_(vkdev->acquire_blob_allocator()), staging_(vkdev->acquire_staging_allocator()) {}
  ~DeviceAllocators() {
    vkdev_->reclaim_blob_allocator(blob_);
    vkdev_->reclaim_staging_allocator(staging_);
  }
  DeviceAllocators(const DeviceAllocators&) = delete;
  DeviceAllocators& operator=(const DeviceAllocators&) = delete;

  nn::Option options(nn::Option opt) const {
    opt.blob_vkallocator = blob_;
    opt.workspace_vkallocator = blob_;
    opt.staging_vkallocator = staging_;
    return opt;
  }

 private:
  const nn::VulkanDevice* vkdev_;
  nn::VkAllocator* blob_;
  nn::VkAllocator* staging_;
};

class TiledGpuRun {
 public:
  TiledGpuRun(const TiledGpuRunSettings& s, const nn::Option& opt, const nn::Mat& in, nn::Mat& out)
      : s_(s),
        opt_(opt),
        in_(in),
        out_(out),
        channels_(in.elempack),
        raw_(opt.use_fp16_storage && opt.use_int8_storage),
        tile_elemsize_(opt.use_fp16_storage ? 2u : 4u),
        grid_(in.w, in.h, s.tilesize, s.prepadding, s.scale, s.padding) {}

  int run() {
    for (int yi = 0; yi < grid_.ytiles(); ++yi)
      if (run_row(yi) != 0) return -1;
    return 0;
  }

 private:
  int run_row(int yi) {
    const nn::VulkanDevice* vkdev = s_.net->vulkan_device();
    nn::VkCompute cmd(vkdev);
    const int first = grid_.rows_first(yi);
    const int rows = grid_.rows_end(yi) - first;
    nn::VkMat in_gpu;
    if (upload_rows(cmd, first, rows, in_gpu) != 0) return -1;
    const bool several = grid_.xtiles() > 1;
    if (several && cmd.submit_and_wait() != 0) return failed("uploading a tile row failed");

    const int th = grid_.tile(0, yi).th;
    const int outw = in_.w * s_.scale, outh = th * s_.scale;
    nn::VkMat out_gpu;
    if (raw_)
      out_gpu.create(outw, outh, static_cast<size_t>(channels_), 1, opt_.blob_vkallocator);
    else
      out_gpu.create(outw, outh, channels_, 4u, 1, opt_.blob_vkallocator);
    if (out_gpu.empty()) return failed("no device memory for a tile row's output");

    for (int xi = 0; xi < grid_.xtiles(); ++xi) {
      const TileRect rect = grid_.tile(xi, yi);
      if (record_tile(cmd, rect, in_gpu, first, out_gpu) != 0) return -1;
      if (several && cmd.submit_and_wait() != 0) return failed("running a tile failed");
      if (s_.after_tile) s_.after_tile(rect, grid_.xtiles(), grid_.ytiles());
    }
    return download_rows(cmd, out_gpu, grid_.tile(0, yi).y0 * s_.scale);
  }

  int upload_rows(nn::VkCompute& cmd, int first, int rows, nn::VkMat& in_gpu) {
    const unsigned char* pixels = static_cast<const unsigned char*>(in_.data) + static_cast<size_t>(first) * in_.w * channels_;
    nn::Mat host;
    if (raw_) {
      host = nn::Mat(in_.w, rows, const_cast<unsigned char*>(pixels), static_cast<size_t>(channels_), 1);
    } else {
      host = nn::Mat::from_pixels(pixels, channels_ == 3 ? nn::Mat::PIXEL_BGR2RGB : nn::Mat::PIXEL_BGRA2RGBA, in_.w,
                                  rows);
      if (host.empty()) return failed("no memory for a tile row");
    }
    if (cmd.record_clone(host, in_gpu, opt_) != 0) return failed("uploading a tile row failed");
    return 0;
  }

  int record_tile(nn::VkCompute& cmd, const TileRect& t, const nn::VkMat& in_gpu, int rows_first,
                  const nn::VkMat& out_gpu) {
    const int copies = s_.tta ? kTtaCopies : 1;
    std::vector<nn::VkMat> tiles(copies);
    for (int k = 0; k < copies; ++k) {
      const int w = k < 4 ? t.padded_w() : t.padded_h();
      const int h = k < 4 ? t.padded_h() : t.padded_w();
      tiles[k].create(w, h, 3, tile_elemsize_, 1, opt_.blob_vkallocator);
      if (tiles[k].empty()) return failed("no device memory for a tile");
    }
    nn::VkMat in_alpha;
    if (channels_ == 4) {
      in_alpha.create(t.tw, t.th, 1, tile_elemsize_, 1, opt_.blob_vkallocator);
      if (in_alpha.empty()) return failed("no device memory for a tile's alpha");
    }
    if (record_preprocess(cmd, t, in_gpu, rows_first, tiles, in_alpha) != 0) return -1;

    std::vector<nn::VkMat> outputs(copies);
    for (int k = 0; k < copies; ++k) {
      if (run_network(cmd, tiles[k], outputs[k]) != 0) return -1;
      int w = 0, h = 0;
      network_output_size(t, s_.scale, k, s_.output_covers_padding, w, h);
      const nn::VkMat& o = outputs[k];
      if (o.dims != 3 || o.w != w || o.h != h || o.c != 3 || o.elempack != 1 || o.elemsize != tile_elemsize_)
        return failed("the network gave an output of the wrong shape");
      if (s_.tta && s_.submit_each_tta_copy && cmd.submit_and_wait() != 0) return failed("running a tile failed");
    }

    nn::VkMat out_alpha;
    if (channels_ == 4 && enlarge_alpha(cmd, t, in_alpha, out_alpha) != 0) return -1;

    GpuTile tile;
    tile.rect = t;
    tile.scale = s_.scale;
    tile.tilesize = s_.tilesize;
    tile.channels = channels_;
    tile.rows = &in_gpu;
    tile.rows_first = rows_first;
    tile.outputs = &outputs;
    tile.alpha = &out_alpha;
    tile.out_rows = &out_gpu;
    if (s_.postprocess(cmd, tile) != 0) return failed("recording a postprocess failed");
    return 0;
  }

  int record_preprocess(nn::VkCompute& cmd, const TileRect& t, const nn::VkMat& in_gpu, int rows_first,
                        const std::vector<nn::VkMat>& tiles, const nn::VkMat& in_alpha) {
    std::vector<nn::VkMat> bindings{in_gpu};
    bindings.insert(bindings.end(), tiles.begin(), tiles.end());
    bindings.push_back(in_alpha);
    const nn::VkMat& tile = tiles[0];
    std::vector<nn::vk_constant_type> constants(13);
    constants[0].i = in_gpu.w;
    constants[1].i = in_gpu.h;
    constants[2].i = static_cast<int>(in_gpu.cstep);
    constants[3].i = tile.w;
    constants[4].i = tile.h;
    constants[5].i = static_cast<int>(tile.cstep);
    constants[6].i = t.pad_top;
    constants[7].i = t.pad_left;
    constants[8].i = t.x0;
    constants[9].i = t.y0 - rows_first;
    constants[10].i = channels_;
    constants[11].i = in_alpha.w;
    constants[12].i = in_alpha.h;
    if (cmd.record_pipeline(s_.preprocess, bindings, constants, tile.w, tile.h, channels_) != 0)
      return failed("recording the preprocess failed");
    return 0;
  }

  int run_network(nn::VkCompute& cmd, const nn::VkMat& tile, nn::VkMat& output) {
    nn::Extractor ex = s_.net->create_extractor();
    ex.set_blob_vkallocator(opt_.blob_vkallocator);
    ex.set_workspace_vkallocator(opt_.workspace_vkallocator);
    ex.set_staging_vkallocator(opt_.staging_vkallocator);
    if (ex.input(s_.input_blob, tile) != 0 || ex.extract(s_.output_blob, output, cmd) != 0 || output.empty())
      return failed("the network gave no output");
    return 0;
  }

  int enlarge_alpha(nn::VkCompute& cmd, const TileRect& t, const nn::VkMat& in_alpha, nn::VkMat& out_alpha) {
    if (s_.scale == 1) {
      out_alpha = in_alpha;
      return 0;
    }
    const nn::Layer* layer = s_.alpha ? s_.alpha->for_scale(s_.scale) : nullptr;
    if (!layer || !layer->support_vulkan) return failed("no alpha enlargement for this scale on the device");
    if (layer->forward(in_alpha, out_alpha, cmd, opt_) != 0 || out_alpha.w != t.tw * s_.scale ||
        out_alpha.h != t.th * s_.scale)
      return failed("enlarging a tile's alpha failed");
    return 0;
  }

  int download_rows(nn::VkCompute& cmd, const nn::VkMat& out_gpu, int out_y) {
    unsigned char* dst = static_cast<unsigned char*>(out_.data) + static_cast<size_t>(out_y) * out_.w * channels_;
    if (raw_) {
      nn::Mat rows(out_gpu.w, out_gpu.h, dst, static_cast<size_t>(channels_), 1);
      if (cmd.record_clone(out_gpu, rows, opt_) != 0 || cmd.submit_and_wait() != 0)
        return failed("downloading a tile row failed");
      return 0;
    }
    nn::Mat planes;
    if (cmd.record_clone(out_gpu, planes, opt_) != 0 || cmd.submit_and_wait() != 0)
      return failed("downloading a tile row failed");
    store_truncated_bgr(planes, dst, out_.w * channels_);
    return 0;
  }

  const TiledGpuRunSettings& s_;
  const nn::Option opt_;
  const nn::Mat& in_;
  nn::Mat& out_;
  const int channels_;
  const bool raw_;
  const size_t tile_elemsize_;
  const TileGrid grid_;
};

}  // namespace

int run_tiled_gpu(const TiledGpuRunSettings& settings, const nn::Mat& in, nn::Mat& out) {
  const nn::VulkanDevice* vkdev = settings.net ? settings.net->vulkan_device() : nullptr;
  if (!vkdev || !settings.preprocess || !settings.postprocess || settings.tilesize <= 0) return -1;
  const int channels = in.elempack;
  if ((channels != 3 && channels != 4) || in.elemsize != static_cast<size_t>(channels) || in.empty() ||
      out.w != in.w * settings.scale || out.h != in.h * settings.scale || out.elemsize != in.elemsize ||
      out.elempack != in.elempack || !out.data)
    return -1;
  DeviceAllocators allocators(vkdev);
  return TiledGpuRun(settings, allocators.options(settings.net->opt), in, out).run();
}

}  // namespace zenko
