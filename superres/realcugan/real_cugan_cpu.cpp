// The CPU run of the Real-CUGAN runner: the same tiles, mirror, TTA copies
// and arithmetic as the GPU shaders, on the host.
#include <vector>

#include "superres/realcugan/real_cugan.h"
#include "superres/tile_grid.h"
#include "superres/truncated_pixels.h"
#include "superres/tta_copies.h"

namespace zenko {

namespace {

// The padded tile as planes R, G, B in 0..1, positions outside the image mirrored.
nn::Mat padded_tile(const nn::Mat& in, const TileRect& t) {
  const int channels = in.elempack;
  nn::Mat tile(t.padded_w(), t.padded_h(), 3);
  if (tile.empty()) return tile;
  const auto* pixels = static_cast<const unsigned char*>(in.data);
  float* planes[3] = {tile.channel(0), tile.channel(1), tile.channel(2)};
  for (int y = 0; y < tile.h; ++y) {
    const int sy = mirror_index(t.y0 - t.pad_top + y, in.h);
    for (int x = 0; x < tile.w; ++x) {
      const size_t sx = mirror_index(t.x0 - t.pad_left + x, in.w);
      const unsigned char* px = pixels + (static_cast<size_t>(sy) * in.w + sx) * channels;
      for (int q = 0; q < 3; ++q) planes[q][static_cast<size_t>(y) * tile.w + x] = px[2 - q] / 255.f;
    }
  }
  return tile;
}

// The unpadded tile's alpha bytes as one float plane.
nn::Mat alpha_plane(const nn::Mat& in, const TileRect& t) {
  nn::Mat plane(t.tw, t.th, 1);
  if (plane.empty()) return plane;
  const auto* pixels = static_cast<const unsigned char*>(in.data);
  for (int y = 0; y < t.th; ++y)
    for (int x = 0; x < t.tw; ++x)
      plane.row(y)[x] = pixels[(static_cast<size_t>(t.y0 + y) * in.w + t.x0 + x) * 4 + 3];
  return plane;
}

bool usable_input(const nn::Mat& in) {
  const int channels = in.elempack;
  return (channels == 3 || channels == 4) && in.elemsize == static_cast<size_t>(channels) && !in.empty();
}

// The padded tile and, with TTA, its other seven copies.
std::vector<nn::Mat> tile_copies(const nn::Mat& in, const TileRect& t, bool tta) {
  std::vector<nn::Mat> copies{padded_tile(in, t)};
  for (int k = 1; tta && k < kTtaCopies && !copies[0].empty(); ++k) copies.push_back(tta_copy(copies[0], k));
  return copies;
}

}  // namespace

int RealCugan::process_on_cpu(const nn::Mat& in, nn::Mat& out) const {
  if (!usable_input(in)) return -1;
  if (noise == -1 && scale == 1) {
    out = in;
    return 0;
  }
  return run_on_cpu(in, out, nullptr);
}

int RealCugan::cpu_extractor(nn::Extractor& ex, const nn::Mat& input, const TileRect& t, int k,
                             const CpuTileCall& feed) const {
  if (input.empty() || ex.input("in0", input) != 0) return -1;
  return feed ? feed(ex, t, k) : 0;
}

int RealCugan::visit_cpu_tiles(const nn::Mat& in, int edge, TileSelection selection, const CpuTileCall& feed,
                               const CpuTileCall& visit) const {
  if (!usable_input(in) || edge <= 0) return -1;
  const TileGrid grid(in.w, in.h, edge, prepadding, scale, TilePadding::Aligned);
  for (int yi = 0; yi < grid.ytiles(); ++yi)
    for (int xi = 0; xi < grid.xtiles(); ++xi) {
      if (!tile_selected(selection, yi, grid.ytiles()) || !tile_selected(selection, xi, grid.xtiles())) continue;
      const TileRect t = grid.tile(xi, yi);
      const std::vector<nn::Mat> copies = tile_copies(in, t, tta_mode_);
      for (int k = 0; k < static_cast<int>(copies.size()); ++k) {
        nn::Extractor ex = net_.create_extractor();
        if (cpu_extractor(ex, copies[k], t, k, feed) != 0 || visit(ex, t, k) != 0) return -1;
      }
    }
  return 0;
}

int RealCugan::run_on_cpu(const nn::Mat& in, nn::Mat& out, const CpuTileCall& feed) const {
  if (!usable_input(in) || tilesize <= 0 || out.w != in.w * scale || out.h != in.h * scale ||
      out.elemsize != in.elemsize || !out.data)
    return -1;
  const int channels = in.elempack;
  const int copies = tta_mode_ ? kTtaCopies : 1;
  const TileGrid grid(in.w, in.h, tilesize, prepadding, scale, TilePadding::Aligned);
  for (int yi = 0; yi < grid.ytiles(); ++yi) {
    for (int xi = 0; xi < grid.xtiles(); ++xi) {
      const TileRect t = grid.tile(xi, yi);
      const std::vector<nn::Mat> inputs = tile_copies(in, t, tta_mode_);
      const nn::Mat& tile = inputs[0];
      if (static_cast<int>(inputs.size()) != copies) return -1;
      std::vector<nn::Mat> outputs(copies);
      for (int k = 0; k < copies; ++k) {
        nn::Extractor ex = net_.create_extractor();
        if (cpu_extractor(ex, inputs[k], t, k, feed) != 0 || ex.extract("out0", outputs[k]) != 0) return -1;
        int w = 0, h = 0;
        network_output_size(t, scale, k, false, w, h);
        const nn::Mat& o = outputs[k];
        if (o.dims != 3 || o.w != w || o.h != h || o.c != 3 || o.elemsize != 4 || o.elempack != 1) return -1;
      }

      const int ow = t.tw * scale, oh = t.th * scale;
      nn::Mat result(ow, oh, channels);
      if (result.empty()) return -1;
      for (int q = 0; q < 3; ++q) {
        float* dst = result.channel(q);
        const float* plain = outputs[0].channel(q);
        const float* source = tile.channel(q);
        for (int i = 0; i < oh; ++i)
          for (int j = 0; j < ow; ++j) {
            float v = (tta_mode_ ? tta_mean(outputs.data(), q, j, i) : plain[static_cast<size_t>(i) * outputs[0].w + j]) * 255.f;
            // At scale 4 the network gives a residual over the nearest source pixel.
            if (scale == 4)
              v += source[static_cast<size_t>(t.pad_top + i / 4) * tile.w + t.pad_left + j / 4] * 255.f;
            dst[static_cast<size_t>(i) * ow + j] = v + 0.5f;
          }
      }
      if (channels == 4) {
        nn::Mat alpha = alpha_plane(in, t);
        if (scale > 1) {
          const nn::Layer* layer = alpha_.for_scale(scale);
          nn::Mat enlarged;
          if (!layer || layer->forward(alpha, enlarged, net_.opt) != 0 || enlarged.w != ow || enlarged.h != oh)
            return -1;
          alpha = enlarged;
        }
        float* dst = result.channel(3);
        for (int i = 0; i < oh; ++i)
          for (int j = 0; j < ow; ++j) dst[static_cast<size_t>(i) * ow + j] = alpha.row(i)[j] + 0.5f;
      }
      auto* target = static_cast<unsigned char*>(out.data) +
                     (static_cast<size_t>(t.y0) * scale * out.w + static_cast<size_t>(t.x0) * scale) * channels;
      store_truncated_bgr(result, target, out.w * channels);
    }
  }
  return 0;
}

}  // namespace zenko
