#pragma once
// What a tiled run of an upscaling network needs on either device: the
// network and its blobs, the tiling, TTA, the alpha enlargement and the
// optional hooks.
#include <functional>

#include "nn/net.h"
#include "superres/alpha_enlargers.h"
#include "superres/tile_grid.h"

namespace zenko {

struct TiledRunSettings {
  const nn::Net* net = nullptr;  // loaded (and bound to its device for a GPU run)
  int scale = 2;
  int tilesize = 0;
  int prepadding = 0;
  bool tta = false;
  TilePadding padding = TilePadding::Aligned;
  const char* input_blob = "in0";
  const char* output_blob = "out0";
  // Real-ESRGAN's network enlarges the whole padded tile; Real-CUGAN's
  // consumes scale·P on every side (its output is (tw + Pr - P)·scale wide).
  bool output_covers_padding = false;
  const AlphaEnlargers* alpha = nullptr;
  // Called after each tile is done (on a GPU: recorded, and submitted when
  // a row has several).
  std::function<void(const TileRect& tile, int xtiles, int ytiles)> after_tile;
  // Optional: feeds more blobs to each extraction after the input, per tile
  // and TTA copy (the sync-gap final pass feeds its averaged blobs).
  std::function<int(nn::Extractor& ex, const TileRect& tile, int copy)> feed;
};

}  // namespace zenko
