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

class TiledGpuRun {
 public:
  TiledGpuRun(const TiledGpuRunSettings& s, const nn::Option& opt, const nn::Mat& in, nn::Mat* out)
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

  int visit(TileSelection selection, const GpuTileVisitor& visitor) {
    for (int yi = 0; yi < grid_.ytiles(); ++yi) {
      if (!tile_selected(selection, yi, grid_.ytiles())) continue;
      nn::VkCompute cmd(s_.net->vulkan_device());
      const int first = grid_.rows_first(yi);
      nn::VkMat in_gpu;
      if (upload_rows(cmd, first, grid_.rows_end(yi) - first, in_gpu) != 0) return -1;
      if (cmd.submit_and_wait() != 0) return failed("uploading a tile row failed");
      for (int xi = 0; xi < grid_.xtiles(); ++xi)
        if (tile_selected(selection, xi, grid_.xtiles()) &&
            visit_tile(cmd, grid_.tile(xi, yi), in_gpu, first, visitor) != 0)
          return -1;
    }
    return 0;
  }

 private:
  // One tile of a partial pass: preprocessed, each copy's extractor handed
  // to `visitor`, then submitted.
  int visit_tile(nn::VkCompute& cmd, const TileRect& rect, const nn::VkMat& in_gpu, int rows_first,
                 const GpuTileVisitor& visitor) {
    std::vector<nn::VkMat> tiles;
    nn::VkMat in_alpha;
    if (record_preprocess(cmd, rect, in_gpu, rows_first, tiles, in_alpha) != 0) return -1;
    for (int k = 0; k < static_cast<int>(tiles.size()); ++k) {
      nn::Extractor ex = extractor(rect, k, tiles[k]);
      if (!ex_ok_ || visitor(cmd, ex, rect, k) != 0) return failed("a partial network run failed");
    }
    if (cmd.submit_and_wait() != 0) return failed("running a tile failed");
    return 0;
  }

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
    const unsigned char* pixels =
        static_cast<const unsigned char*>(in_.data) + static_cast<size_t>(first) * in_.w * channels_;
    nn::Mat host;
    if (raw_) {
      host = nn::Mat(in_.w, rows, const_cast<unsigned char*>(pixels), static_cast<size_t>(channels_), 1);
    } else {
      host =
          nn::Mat::from_pixels(pixels, channels_ == 3 ? nn::Mat::PIXEL_BGR2RGB : nn::Mat::PIXEL_BGRA2RGBA, in_.w, rows);
      if (host.empty()) return failed("no memory for a tile row");
    }
    if (cmd.record_clone(host, in_gpu, opt_) != 0) return failed("uploading a tile row failed");
    return 0;
  }

  int record_tile(nn::VkCompute& cmd, const TileRect& t, const nn::VkMat& in_gpu, int rows_first,
                  const nn::VkMat& out_gpu) {
    std::vector<nn::VkMat> tiles;
    nn::VkMat in_alpha;
    if (record_preprocess(cmd, t, in_gpu, rows_first, tiles, in_alpha) != 0) return -1;

    const int copies = static_cast<int>(tiles.size());
    std::vector<nn::VkMat> outputs(copies);
    for (int k = 0; k < copies; ++k) {
      nn::Extractor ex = extractor(t, k, tiles[k]);
      if (!ex_ok_ || ex.extract(s_.output_blob, outputs[k], cmd) != 0 || outputs[k].empty())
        return failed("the network gave no output");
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

  // The padded tile (eight copies with TTA) and, with 4 channels, its alpha plane.
  int record_preprocess(nn::VkCompute& cmd, const TileRect& t, const nn::VkMat& in_gpu, int rows_first,
                        std::vector<nn::VkMat>& tiles, nn::VkMat& in_alpha) {
    tiles.resize(s_.tta ? kTtaCopies : 1);
    for (size_t k = 0; k < tiles.size(); ++k) {
      const int w = k < 4 ? t.padded_w() : t.padded_h();
      const int h = k < 4 ? t.padded_h() : t.padded_w();
      tiles[k].create(w, h, 3, tile_elemsize_, 1, opt_.blob_vkallocator);
      if (tiles[k].empty()) return failed("no device memory for a tile");
    }
    if (channels_ == 4) {
      in_alpha.create(t.tw, t.th, 1, tile_elemsize_, 1, opt_.blob_vkallocator);
      if (in_alpha.empty()) return failed("no device memory for a tile's alpha");
    }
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

  // An extractor with the run's allocators, fed copy k of the tile and
  // whatever `feed` adds; ex_ok_ says whether feeding succeeded.
  nn::Extractor extractor(const TileRect& t, int k, const nn::VkMat& tile) {
    nn::Extractor ex = s_.net->create_extractor();
    ex.set_blob_vkallocator(opt_.blob_vkallocator);
    ex.set_workspace_vkallocator(opt_.workspace_vkallocator);
    ex.set_staging_vkallocator(opt_.staging_vkallocator);
    ex_ok_ = ex.input(s_.input_blob, tile) == 0 && (!s_.feed || s_.feed(ex, t, k) == 0);
    return ex;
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
    unsigned char* dst = static_cast<unsigned char*>(out_->data) + static_cast<size_t>(out_y) * out_->w * channels_;
    if (raw_) {
      nn::Mat rows(out_gpu.w, out_gpu.h, dst, static_cast<size_t>(channels_), 1);
      if (cmd.record_clone(out_gpu, rows, opt_) != 0 || cmd.submit_and_wait() != 0)
        return failed("downloading a tile row failed");
      return 0;
    }
    nn::Mat planes;
    if (cmd.record_clone(out_gpu, planes, opt_) != 0 || cmd.submit_and_wait() != 0)
      return failed("downloading a tile row failed");
    store_truncated_bgr(planes, dst, out_->w * channels_);
    return 0;
  }

  const TiledGpuRunSettings& s_;
  const nn::Option opt_;
  const nn::Mat& in_;
  nn::Mat* out_;  // null for a partial run
  bool ex_ok_ = false;
  const int channels_;
  const bool raw_;
  const size_t tile_elemsize_;
  const TileGrid grid_;
};

bool usable(const TiledGpuRunSettings& s, const nn::Mat& in) {
  const int channels = in.elempack;
  return s.net && s.net->vulkan_device() && s.preprocess && s.tilesize > 0 && (channels == 3 || channels == 4) &&
         in.elemsize == static_cast<size_t>(channels) && !in.empty();
}

}  // namespace

DeviceAllocators::DeviceAllocators(const nn::VulkanDevice* vkdev)
    : vkdev_(vkdev), blob_(vkdev->acquire_blob_allocator()), staging_(vkdev->acquire_staging_allocator()) {}

DeviceAllocators::~DeviceAllocators() {
  vkdev_->reclaim_blob_allocator(blob_);
  vkdev_->reclaim_staging_allocator(staging_);
}

nn::Option DeviceAllocators::options(nn::Option base) const {
  base.blob_vkallocator = blob_;
  base.workspace_vkallocator = blob_;
  base.staging_vkallocator = staging_;
  return base;
}

int run_tiled_gpu(const TiledGpuRunSettings& settings, const nn::Option& run_options, const nn::Mat& in, nn::Mat& out) {
  if (!usable(settings, in) || !settings.postprocess || out.w != in.w * settings.scale ||
      out.h != in.h * settings.scale || out.elemsize != in.elemsize || out.elempack != in.elempack || !out.data)
    return -1;
  return TiledGpuRun(settings, run_options, in, &out).run();
}

int run_tiled_gpu(const TiledGpuRunSettings& settings, const nn::Mat& in, nn::Mat& out) {
  if (!usable(settings, in)) return -1;
  DeviceAllocators allocators(settings.net->vulkan_device());
  return run_tiled_gpu(settings, allocators.options(settings.net->opt), in, out);
}

int visit_gpu_tiles(const TiledGpuRunSettings& settings, const nn::Option& run_options, const nn::Mat& in,
                    TileSelection selection, const GpuTileVisitor& visit) {
  if (!usable(settings, in)) return -1;
  return TiledGpuRun(settings, run_options, in, nullptr).visit(selection, visit);
}

}  // namespace zenko
