/*
 * Helpers for the Real-CUGAN runner tests. fixturePack writes each fixture kind's model pack once
 * into a temporary folder kept for the whole process. makeRunner loads a RealCugan on the CPU or
 * the default GPU with selected storage features hidden, and upscale runs it over a cv::Mat. The
 * expected functions compute pixel by pixel what each fixture network should output, mirroring
 * edges with bounce. expectedGapColour adds a sync-gap term built from per-tile channel means over
 * the tiles that gapTiles selects.
 */
#include "tests/superres/realcugan/cugan_test_support.h"

#include <cmath>
#include <map>
#include <random>

#include "modelpack/model_pack_reader.h"
#include "nn/vulkan/gpu.h"
#include "superres/tile_grid.h"
#include "tests/support/temp_dir.h"

namespace zenko::test {

const char* deviceName(Device device) {
  switch (device) {
    case Device::Cpu:
      return "Cpu";
    case Device::GpuFloat:
      return "GpuFloat";
    case Device::Gpu16:
      return "Gpu16";
    default:
      // Any value not matched above is named GpuRaw.
      return "GpuRaw";
  }
}

namespace {

const tools::CuganFixtureEntry& entryOf(CuganFixture kind, int uniqueid) {
  int count = 0;
  const tools::CuganFixtureEntry* entries = tools::cuganFixtureEntries(kind, count);
  for (int i = 0; i < count; ++i)
    if (entries[i].uniqueid == uniqueid) return entries[i];
  // An id not in the table gives the first entry instead of failing.
  return entries[0];
}

// Reflects at both edges until inside, without repeating the edge sample.
int bounce(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

}  // namespace

std::filesystem::path fixturePack(CuganFixture kind) {
  static TempDir* dir = new TempDir;  // lives as long as the process
  static std::map<CuganFixture, std::filesystem::path> packs;
  // Packs are cached per kind, so each kind is written at most once while its write succeeds.
  auto& path = packs[kind];
  if (path.empty()) {
    path = *dir / ("cugan" + std::to_string(static_cast<int>(kind)) + ".pack");
    // A failed write clears the cached path, so callers get an empty path and the next call tries
    // again.
    if (!tools::writeCuganFixturePack(path, kind)) path.clear();
  }
  return path;
}

int fixtureScale(CuganFixture kind, int uniqueid) { return entryOf(kind, uniqueid).scale; }
int fixturePrepadding(CuganFixture kind, int uniqueid) { return entryOf(kind, uniqueid).prepadding; }

std::unique_ptr<RealCugan> makeRunner(CuganFixture kind, const RunnerSpec& spec) {
  return makeRunner(fixturePack(kind), fixtureScale(kind, spec.uniqueid), fixturePrepadding(kind, spec.uniqueid), spec);
}

std::unique_ptr<RealCugan> makeRunner(const std::filesystem::path& pack, int scale, int prepadding,
                                      const RunnerSpec& spec) {
  ModelPackReader reader;
  if (!reader.open(pack)) return nullptr;
  // Cpu passes -1 as the GPU; GpuFloat, Gpu16 and GpuRaw all use the default GPU index.
  const int gpu = spec.device == Device::Cpu ? -1 : nn::get_default_gpu_index();
  auto runner = std::make_unique<RealCugan>(gpu, spec.tta, 2);
  // Features are hidden only around load: GpuFloat hides both, Gpu16 only the second, and the rest
  // neither; the reset right after keeps later runners unaffected.
  nn::hide_storage_features_for_testing(spec.device == Device::GpuFloat,
                                        spec.device == Device::GpuFloat || spec.device == Device::Gpu16);
  const int rc = runner->load(reader, spec.uniqueid);
  nn::hide_storage_features_for_testing(false, false);
  if (rc != 0) return nullptr;
  // These settings are set on the runner only after a successful load.
  runner->noise = spec.noise;
  runner->scale = scale;
  runner->tilesize = spec.tilesize;
  runner->prepadding = prepadding;
  runner->syncgap = spec.syncgap;
  return runner;
}

cv::Mat upscale(const RealCugan& runner, const cv::Mat& image, int scale, int* rc) {
  const int channels = image.channels();
  // The result starts zeroed and is wrapped, not copied, as the runner's output buffer.
  cv::Mat result(image.rows * scale, image.cols * scale, image.type(), cv::Scalar::all(0));
  nn::Mat in(image.cols, image.rows, image.data, static_cast<size_t>(channels), channels);
  nn::Mat out(result.cols, result.rows, result.data, static_cast<size_t>(channels), channels);
  const int ret = runner.process(in, out);
  if (rc) *rc = ret;
  // When the runner's output points at other memory, it is copied out, since the returned Mat must
  // own its pixels.
  if (out.data != result.data)  // the runner shared its input
    return cv::Mat(out.h, out.w, image.type(), out.data).clone();
  return result;
}

namespace {

// Channel q (R, G, B) of the fixture's output at source pixel (x, y) in
// 0..1, positions outside the image mirrored.
double fixtureValue(CuganFixture kind, const cv::Mat& image, int x, int y, int q, bool tta) {
  const auto px = [&](int x, int y, int q) {
    const unsigned char* p = image.ptr<unsigned char>(bounce(y, image.rows)) + bounce(x, image.cols) * image.channels();
    // q counts R, G, B while storage is B, G, R, so q = 0 (red) reads byte 2.
    return p[2 - q] / 255.0;
  };
  double f = px(x, y, q);
  // Rotate takes each output channel from the next source channel: R from G, G from B, B from R.
  if (kind == CuganFixture::Rotate) f = px(x, y, (q + 1) % 3);
  if (kind == CuganFixture::Offset) f += q == 1 ? -0.05 : 0.05;
  // Without TTA, Shift takes the right neighbour; with TTA, the mean of the four neighbours, each
  // mirrored at the edges.
  if (kind == CuganFixture::Shift)
    f = tta ? (px(x + 1, y, q) + px(x - 1, y, q) + px(x, y + 1, q) + px(x, y - 1, q)) / 4 : px(x + 1, y, q);
  return f;
}

}  // namespace

cv::Mat expectedColour(CuganFixture kind, const cv::Mat& image, int scale, bool tta) {
  cv::Mat out(image.rows * scale, image.cols * scale, CV_8UC3);
  for (int Y = 0; Y < out.rows; ++Y)
    for (int X = 0; X < out.cols; ++X)
      for (int q = 0; q < 3; ++q) {
        // Nearest enlargement, rounded half up, then clamped: a level of 200 under Offset's +0.05
        // gives 200 + 12.75 = 212.75, which rounds to 213.
        const double v = std::floor(fixtureValue(kind, image, X / scale, Y / scale, q, tta) * 255 + 0.5);
        out.ptr<unsigned char>(Y)[X * 3 + 2 - q] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return out;
}

void tileMeans(const cv::Mat& image, const TileRect& t, const double* times, double* out) {
  // Means are taken over the padded tile, so positions in the padding are mirrored back into the
  // image.
  const int w = t.padded_w(), h = t.padded_h();
  for (int q = 0; q < 3; ++q) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = image.ptr<unsigned char>(bounce(t.y0 - t.pad_top + y, image.rows)) +
                                 bounce(t.x0 - t.pad_left + x, image.cols) * image.channels();
        // When times is given, channel q's values are multiplied by times[q] before averaging.
        sum += p[2 - q] / 255.0 * (times ? times[q] : 1.0);
      }
    out[q] = sum / (static_cast<double>(w) * h);
  }
}

std::vector<TileRect> gapTiles(int w, int h, int mode, int tilesize, int prepadding) {
  // Mode 3 samples the top-left 32-pixel tile of every whole 3 x 3 block,
  // and runs mode 2 when there is none.
  const bool sampled = mode == 3 && w > 64 && h > 64;
  // Sampled mode uses 32-pixel tiles; otherwise tiles are tilesize wide.
  const int edge = sampled ? 32 : tilesize;
  const TileGrid grid(w, h, edge, prepadding, 2, TilePadding::Aligned);
  const TileSelection selection = sampled ? TileSelection::SampledBlocks : TileSelection::All;
  std::vector<TileRect> tiles;
  for (int yi = 0; yi < grid.ytiles(); ++yi)
    for (int xi = 0; xi < grid.xtiles(); ++xi)
      if (tile_selected(selection, yi, grid.ytiles()) && tile_selected(selection, xi, grid.xtiles()))
        tiles.push_back(grid.tile(xi, yi));
  return tiles;
}

cv::Mat expectedGapColour(const cv::Mat& image, int mode, int tilesize, int prepadding, float weight) {
  const std::vector<TileRect> tiles = gapTiles(image.cols, image.rows, mode, tilesize, prepadding);
  double gap0[3] = {0, 0, 0}, gap1[3] = {0, 0, 0};
  for (const TileRect& t : tiles) {
    double m[3];
    tileMeans(image, t, nullptr, m);
    // gap0 is the mean over all selected tiles of each tile's channel means.
    for (int q = 0; q < 3; ++q) gap0[q] += m[q] / tiles.size();
  }
  for (const TileRect& t : tiles) {
    double own[3], m[3];
    tileMeans(image, t, nullptr, own);
    // Mode 1 computes gap1 from the averaged gap0, the others from the tile's own.
    tileMeans(image, t, mode == 1 ? gap0 : own, m);
    for (int q = 0; q < 3; ++q) gap1[q] += m[q] / tiles.size();
  }
  cv::Mat out(image.rows * 2, image.cols * 2, CV_8UC3);
  for (int Y = 0; Y < out.rows; ++Y)
    for (int X = 0; X < out.cols; ++X)
      for (int q = 0; q < 3; ++q) {
        // Each output pixel is its nearest source pixel plus weight × (2·gap1 + gap0) on that
        // channel, then rounded and clamped like expectedColour.
        const double f = image.ptr<unsigned char>(Y / 2)[(X / 2) * image.channels() + 2 - q] / 255.0 +
                         weight * (2 * gap1[q] + gap0[q]);
        const double v = std::floor(f * 255 + 0.5);
        out.ptr<unsigned char>(Y)[X * 3 + 2 - q] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return out;
}

cv::Mat colourOf(const cv::Mat& image) {
  // A 3-channel image is returned as is, sharing its data; otherwise its first three channels are
  // copied into a new BGR image.
  if (image.channels() == 3) return image;
  cv::Mat bgr(image.rows, image.cols, CV_8UC3);
  const int from_to[] = {0, 0, 1, 1, 2, 2};
  cv::mixChannels(&image, 1, &bgr, 1, from_to, 3);
  return bgr;
}

cv::Mat randomImage4(int width, int height, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  // Levels 0..63 times four give 0..252 in steps of 4, and the fixed seed makes equal seeds give
  // equal images.
  std::uniform_int_distribution<int> level(0, 63);
  cv::Mat image(height, width, CV_MAKETYPE(CV_8U, channels));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * channels; ++x)
      image.ptr<unsigned char>(y)[x] = static_cast<unsigned char>(level(rng) * 4);
  return image;
}

}  // namespace zenko::test
