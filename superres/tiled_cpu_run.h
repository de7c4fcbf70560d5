#pragma once
// The plain tiled run of an upscaling network on the CPU, shared by
// Real-CUGAN and Real-ESRGAN, with the tiles, mirror, TTA copies and
// arithmetic of the GPU shaders: per tile, the padded tile as planes R, G, B
// in 0..1 (eight copies with TTA), the network on each copy, 255 x the
// value (the mean of the copies) + 0.5, the alpha plane of the unpadded tile
// enlarged on its own, each value truncated into its byte.
#include <functional>

#include "nn/mat.h"
#include "superres/tile_grid.h"
#include "superres/tiled_run_settings.h"

namespace zenko {

struct TiledCpuRunSettings : TiledRunSettings {
  // Real-CUGAN at scale 4: the network gives a residual over the nearest
  // source pixel.
  bool nearest_residual = false;
};

// `in`: w x h interleaved BGR or BGRA bytes; `out`: scale·w x scale·h of the
// same form, already made. 0, or -1 for another input form or output size,
// a failed extraction, a network output of the wrong shape, or no memory.
int run_tiled_cpu(const TiledCpuRunSettings& settings, const nn::Mat& in, nn::Mat& out);

// A pass that runs the network only part of the way (the sync-gap passes):
// over the selected tiles of the grid, each prepared as the plain run
// prepares it, one extractor per TTA copy fed the input (and `feed`) goes to
// `visit`. 0, or -1 as run_tiled_cpu or when `visit` fails.
using CpuTileVisitor = std::function<int(nn::Extractor& ex, const TileRect& tile, int copy)>;
int visit_cpu_tiles(const TiledCpuRunSettings& settings, const nn::Mat& in, TileSelection selection,
                    const CpuTileVisitor& visit);

}  // namespace zenko
