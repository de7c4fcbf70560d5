#pragma once
// Real-CUGAN runners on the fixture networks, and what those networks must
// give, for the runner's tests.
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "superres/realcugan/real_cugan.h"
#include "superres/tile_grid.h"
#include "tools/upscaler_fixtures.h"

namespace zenko::test {

using tools::CuganFixture;

// Where a runner runs: the CPU, or lavapipe with 16-bit and 8-bit storage
// hidden (float tiles and rows), 8-bit hidden (16-bit tiles, float rows), or
// neither (16-bit tiles, raw byte rows).
enum class Device { Cpu, GpuFloat, Gpu16, GpuRaw };
const char* deviceName(Device device);

struct RunnerSpec {
  Device device = Device::GpuRaw;
  int uniqueid = 22;
  bool tta = false;
  int tilesize = 400;
  int syncgap = 0;
  int noise = 0;
};

// The fixture's pack, written once per process into a temporary folder.
std::filesystem::path fixturePack(CuganFixture kind);
// The scale and prepadding of the fixture's entry `uniqueid`.
int fixtureScale(CuganFixture kind, int uniqueid);
int fixturePrepadding(CuganFixture kind, int uniqueid);

// A loaded, configured runner; null when it does not load.
std::unique_ptr<RealCugan> makeRunner(CuganFixture kind, const RunnerSpec& spec);
// The same from any pack, with the entry's scale and prepadding.
std::unique_ptr<RealCugan> makeRunner(const std::filesystem::path& pack, int scale, int prepadding,
                                      const RunnerSpec& spec);

// The runner's result for a BGR or BGRA image; `rc` gets process()'s result.
cv::Mat upscale(const RealCugan& runner, const cv::Mat& image, int scale, int* rc = nullptr);

// The colour bytes (BGR) the fixture must give for the whole image: each
// value 255·f + 0.5 truncated into 0..255, with f computed in double from
// the mirrored input.
cv::Mat expectedColour(CuganFixture kind, const cv::Mat& image, int scale, bool tta);

// The tiles whose gap blobs a sync-gap `mode` averages, in collection order:
// every tile of the grid of `tilesize`, or in mode 3 the top-left 32-pixel
// tile of every whole 3 x 3 block (mode 2's tiles when there is none).
std::vector<TileRect> gapTiles(int w, int h, int mode, int tilesize, int prepadding);

// What the sync-gap fixture (tools::cuganGapNet, scale 2) must give for a
// BGR image in sync-gap `mode` 1, 2 or 3, from the
// definitions in double precision: each tile's gaps over its mirrored padded
// tile, averaged as the mode averages them.
cv::Mat expectedGapColour(const cv::Mat& image, int mode, int tilesize, int prepadding, float weight);

// Per plane R, G, B: the mean over the padded tile `t` (mirrored beyond the
// image) of in0, times `times[q]` when given: the fixture's gap0, and its
// gap1 when `times` is the gap0 it is fed.
void tileMeans(const cv::Mat& image, const TileRect& t, const double* times, double* out);

// The B, G, R planes of a BGR or BGRA image.
cv::Mat colourOf(const cv::Mat& image);

// A random image whose samples are multiples of 4 (so the shift fixture's
// TTA means stay whole levels).
cv::Mat randomImage4(int width, int height, int channels, unsigned seed);

}  // namespace zenko::test
