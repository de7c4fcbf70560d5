#include "superres/tiled_cpu_run.h"

#include <vector>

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
    for (int x = 0; x < t.tw; ++x) plane.row(y)[x] = pixels[(static_cast<size_t>(t.y0 + y) * in.w + t.x0 + x) * 4 + 3];
  return plane;
}

bool usable(const TiledCpuRunSettings& s, const nn::Mat& in) {
  const int channels = in.elempack;
  return s.net && s.tilesize > 0 && (channels == 3 || channels == 4) && in.elemsize == static_cast<size_t>(channels) &&
         !in.empty();
}

// Preprocess: the padded tile and, with TTA, its other seven copies.
std::vector<nn::Mat> preprocess(const nn::Mat& in, const TileRect& t, bool tta) {
  std::vector<nn::Mat> copies{padded_tile(in, t)};
  for (int k = 1; tta && k < kTtaCopies && !copies[0].empty(); ++k) copies.push_back(tta_copy(copies[0], k));
  return copies;
}

// An extractor fed copy k of the tile and whatever `feed` adds. 0 or -1.
int feed_extractor(const TiledCpuRunSettings& s, nn::Extractor& ex, const nn::Mat& input, const TileRect& t, int k) {
  if (input.empty() || ex.input(s.input_blob, input) != 0) return -1;
  return s.feed ? s.feed(ex, t, k) : 0;
}

// The network run: its outputs for every copy of the tile, checked for their shape.
int run_network(const TiledCpuRunSettings& s, const std::vector<nn::Mat>& inputs, const TileRect& t,
                std::vector<nn::Mat>& outputs) {
  outputs.resize(inputs.size());
  for (int k = 0; k < static_cast<int>(inputs.size()); ++k) {
    nn::Extractor ex = s.net->create_extractor();
    if (feed_extractor(s, ex, inputs[k], t, k) != 0 || ex.extract(s.output_blob, outputs[k]) != 0) return -1;
    int w = 0, h = 0;
    network_output_size(t, s.scale, k, s.output_covers_padding, w, h);
    const nn::Mat& o = outputs[k];
    if (o.dims != 3 || o.w != w || o.h != h || o.c != 3 || o.elemsize != 4 || o.elempack != 1) return -1;
  }
  return 0;
}

// Postprocess: the tile's result planes (`channels` of them) made, and its
// colour planes filled before truncation: 255 x the network's value (the
// mean of the copies with TTA), plus the nearest source pixel for a
// residual, + 0.5.
int postprocess(const TiledCpuRunSettings& s, const TileRect& t, const nn::Mat& tile,
                const std::vector<nn::Mat>& outputs, int channels, nn::Mat& result) {
  const int ow = t.tw * s.scale, oh = t.th * s.scale;
  // Where the unpadded tile starts in the network's output.
  const int ox = s.output_covers_padding ? t.pad_left * s.scale : 0;
  const int oy = s.output_covers_padding ? t.pad_top * s.scale : 0;
  result.create(ow, oh, channels);
  if (result.empty()) return -1;
  for (int q = 0; q < 3; ++q) {
    float* dst = result.channel(q);
    const nn::Mat& plain = outputs[0];
    const float* values = plain.channel(q);
    const float* source = tile.channel(q);
    for (int i = 0; i < oh; ++i)
      for (int j = 0; j < ow; ++j) {
        float v = (s.tta ? tta_mean(outputs.data(), q, ox + j, oy + i)
                         : values[static_cast<size_t>(oy + i) * plain.w + ox + j]) *
                  255.f;
        if (s.nearest_residual)
          v += source[static_cast<size_t>(t.pad_top + i / s.scale) * tile.w + t.pad_left + j / s.scale] * 255.f;
        dst[static_cast<size_t>(i) * ow + j] = v + 0.5f;
      }
  }
  return 0;
}

// Alpha: the unpadded tile's alpha plane enlarged on its own, + 0.5, into
// plane 3 of `result`.
int enlarge_alpha(const TiledCpuRunSettings& s, const nn::Mat& in, const TileRect& t, nn::Mat& result) {
  const int ow = result.w, oh = result.h;
  nn::Mat alpha = alpha_plane(in, t);
  if (s.scale > 1) {
    const nn::Layer* layer = s.alpha ? s.alpha->for_scale(s.scale) : nullptr;
    nn::Mat enlarged;
    if (!layer || layer->forward(alpha, enlarged, s.net->opt) != 0 || enlarged.w != ow || enlarged.h != oh) return -1;
    alpha = enlarged;
  }
  float* dst = result.channel(3);
  for (int i = 0; i < oh; ++i)
    for (int j = 0; j < ow; ++j) dst[static_cast<size_t>(i) * ow + j] = alpha.row(i)[j] + 0.5f;
  return 0;
}

// The tile's result planes, truncated into its place in `out` (as many
// channels as planes).
void store_tile(const nn::Mat& result, const TileRect& t, int scale, nn::Mat& out) {
  const int channels = result.c;
  auto* target = static_cast<unsigned char*>(out.data) +
                 (static_cast<size_t>(t.y0) * scale * out.w + static_cast<size_t>(t.x0) * scale) * channels;
  store_truncated_bgr(result, target, out.w * channels);
}

}  // namespace

int visit_cpu_tiles(const TiledCpuRunSettings& settings, const nn::Mat& in, TileSelection selection,
                    const CpuTileVisitor& visit) {
  if (!usable(settings, in)) return -1;
  const TileGrid grid(in.w, in.h, settings.tilesize, settings.prepadding, settings.scale, settings.padding);
  const nn::BlockReuseScope reuse;
  for (int yi = 0; yi < grid.ytiles(); ++yi)
    for (int xi = 0; xi < grid.xtiles(); ++xi) {
      if (!tile_selected(selection, yi, grid.ytiles()) || !tile_selected(selection, xi, grid.xtiles())) continue;
      const TileRect t = grid.tile(xi, yi);
      const std::vector<nn::Mat> copies = preprocess(in, t, settings.tta);
      for (int k = 0; k < static_cast<int>(copies.size()); ++k) {
        nn::Extractor ex = settings.net->create_extractor();
        if (feed_extractor(settings, ex, copies[k], t, k) != 0 || visit(ex, t, k) != 0) return -1;
      }
    }
  return 0;
}

int run_tiled_cpu(const TiledCpuRunSettings& settings, const nn::Mat& in, nn::Mat& out) {
  const int scale = settings.scale;
  if (!usable(settings, in) || out.w != in.w * scale || out.h != in.h * scale || out.elemsize != in.elemsize ||
      !out.data)
    return -1;
  const int channels = in.elempack;
  const int copies = settings.tta ? kTtaCopies : 1;
  const TileGrid grid(in.w, in.h, settings.tilesize, settings.prepadding, scale, settings.padding);
  // Every tile and copy allocates the same blobs again: the blocks one
  // network run releases serve the next instead of fresh pages.
  const nn::BlockReuseScope reuse;
  for (int yi = 0; yi < grid.ytiles(); ++yi) {
    for (int xi = 0; xi < grid.xtiles(); ++xi) {
      const TileRect t = grid.tile(xi, yi);
      const std::vector<nn::Mat> inputs = preprocess(in, t, settings.tta);
      std::vector<nn::Mat> outputs;
      nn::Mat result;
      if (static_cast<int>(inputs.size()) != copies || run_network(settings, inputs, t, outputs) != 0 ||
          postprocess(settings, t, inputs[0], outputs, channels, result) != 0 ||
          (channels == 4 && enlarge_alpha(settings, in, t, result) != 0))
        return -1;
      store_tile(result, t, scale, out);
      if (settings.after_tile) settings.after_tile(t, grid.xtiles(), grid.ytiles());
    }
  }
  return 0;
}

}  // namespace zenko
