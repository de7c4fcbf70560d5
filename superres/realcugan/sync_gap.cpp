// Sync-gap runs: the network's gap blobs are averaged over the image (or a
// sample of it) and every tile of the final run is fed the means.
//   mode 1: four gap passes, gap k computed from the averaged gaps 0..k-1;
//   mode 2: one gap pass of all four blobs;
//   mode 3: one gap pass over the top-left 32-pixel tile of every whole
//           3 x 3 block of 32-pixel tiles.
// The passes reuse the plain runs' tile preparation, TTA copies,
// postprocess and alpha; only what is fed and extracted differs.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "nn/vulkan/vk_compute.h"
#include "superres/realcugan/gap_feature_cache.h"
#include "superres/realcugan/real_cugan.h"
#include "superres/tiled_cpu_run.h"
#include "superres/tiled_gpu_run.h"
#include "superres/tta_copies.h"

namespace zenko {

namespace {

using Names = std::vector<std::string>;
const Names kGapNames = {"gap0", "gap1", "gap2", "gap3"};
// Mode 3's sample grid.
constexpr int kSampleEdge = 32;

int failed(const char* what) {
  std::fprintf(stderr, "realcugan: %s\n", what);
  return -1;
}

// The cache keys of the selected tiles of a grid, for every transform.
std::vector<std::string> keys_of(int w, int h, int edge, TileSelection selection, int transforms,
                                 const std::string& name) {
  const int xtiles = (w + edge - 1) / edge, ytiles = (h + edge - 1) / edge;
  std::vector<std::string> keys;
  for (int yi = 0; yi < ytiles; ++yi)
    for (int xi = 0; xi < xtiles; ++xi)
      if (tile_selected(selection, yi, ytiles) && tile_selected(selection, xi, xtiles))
        for (int ti = 0; ti < transforms; ++ti) keys.push_back(GapFeatureCache::key_for(yi, xi, ti, name));
  return keys;
}

// The element-wise mean of blobs of one shape (32-bit floats, pack 1).
// -1 for no blob or blobs of different shapes.
int mean_of(const std::vector<nn::Mat>& blobs, nn::Mat& mean) {
  if (blobs.empty()) return failed("no gap blob to average");
  const nn::Mat& first = blobs[0];
  for (const nn::Mat& b : blobs)
    if (b.empty() || b.dims != first.dims || b.w != first.w || b.h != first.h || b.d != first.d || b.c != first.c ||
        b.elemsize != 4 || b.elempack != 1 || b.cstep != first.cstep)
      return failed("gap blobs of different shapes");
  mean.create_like(first);
  if (mean.empty()) return failed("no memory for a gap mean");
  float* sum = mean;
  const size_t count = first.total();
  std::fill(sum, sum + count, 0.f);
  for (const nn::Mat& b : blobs) {
    const float* v = b;
    for (size_t i = 0; i < count; ++i) sum[i] += v[i];
  }
  const float n = static_cast<float>(blobs.size());
  for (size_t i = 0; i < count; ++i) sum[i] /= n;
  return 0;
}

// What the GPU and CPU variants do differently, around the call's cache.
class GapPasses {
 public:
  GapPasses(GapFeatureCache& cache, const RealCugan::GapSyncObserver& after_sync)
      : cache(cache), after_sync(after_sync) {}
  virtual ~GapPasses() = default;
  // Runs the selected tiles of the grid of edge `edge` as far as `outputs`,
  // fed the stored `inputs`, and stores what it extracts.
  virtual int run_to_gaps(int edge, TileSelection selection, const Names& inputs, const Names& outputs) = 0;
  // The stored blobs under `keys` as host floats with element pack 1.
  virtual int host_blobs(const std::vector<std::string>& keys, std::vector<nn::Mat>& blobs) = 0;
  // Stores the one mean under every key.
  virtual int store_mean(const nn::Mat& mean, const std::vector<std::string>& keys) = 0;
  // The final run over the runner's tiles, fed the stored `names`.
  virtual int run_from_gaps(const Names& names) = 0;

  GapFeatureCache& cache;
  const RealCugan::GapSyncObserver& after_sync;
};

// Averages each name's blobs over the selected tiles of the grid `edge` and
// stores the mean under every key of the runner's grid.
int synchronise(GapPasses& passes, int w, int h, int transforms, int edge, TileSelection from, const Names& names,
                int tilesize) {
  for (const std::string& name : names) {
    std::vector<nn::Mat> blobs;
    nn::Mat mean;
    if (passes.host_blobs(keys_of(w, h, edge, from, transforms, name), blobs) != 0 || mean_of(blobs, mean) != 0 ||
        passes.store_mean(mean, keys_of(w, h, tilesize, TileSelection::All, transforms, name)) != 0)
      return -1;
    if (passes.after_sync) passes.after_sync(name, blobs, passes.cache);
  }
  return 0;
}

// Feeds an extractor the stored blobs of `names` for its tile and transform.
template <typename Blob>
std::function<int(nn::Extractor&, const TileRect&, int)> feed_stored(const GapFeatureCache& cache, const Names& names) {
  return [&cache, names](nn::Extractor& ex, const TileRect& t, int k) {
    for (const std::string& name : names) {
      Blob blob;
      if (!cache.find(GapFeatureCache::key_for(t.yi, t.xi, k, name), blob))
        return failed("a gap blob read before it was stored");
      if (ex.input(name.c_str(), blob) != 0) return -1;
    }
    return 0;
  };
}

int run_mode(GapPasses& passes, int mode, int w, int h, int transforms, int tilesize) {
  // Mode 3 without a whole 3 x 3 block of 32-pixel tiles has no sample: the
  // exact means of mode 2 cost little for such an image.
  if (mode == 3 && (w <= 2 * kSampleEdge || h <= 2 * kSampleEdge)) mode = 2;
  const TileSelection all = TileSelection::All;
  if (mode == 1) {
    for (size_t k = 0; k < kGapNames.size(); ++k) {
      const Names before(kGapNames.begin(), kGapNames.begin() + k), gap{kGapNames[k]};
      if (passes.run_to_gaps(tilesize, all, before, gap) != 0 ||
          synchronise(passes, w, h, transforms, tilesize, all, gap, tilesize) != 0)
        return -1;
    }
  } else if (mode == 2) {
    if (passes.run_to_gaps(tilesize, all, {}, kGapNames) != 0 ||
        synchronise(passes, w, h, transforms, tilesize, all, kGapNames, tilesize) != 0)
      return -1;
  } else {
    const TileSelection sampled = TileSelection::SampledBlocks;
    if (passes.run_to_gaps(kSampleEdge, sampled, {}, kGapNames) != 0 ||
        synchronise(passes, w, h, transforms, kSampleEdge, sampled, kGapNames, tilesize) != 0)
      return -1;
  }
  return passes.run_from_gaps(kGapNames);
}

// The GPU passes: partial runs and the final run on the device, the blobs
// kept in device memory.
class GpuPasses : public GapPasses {
 public:
  // `plain`: the runner's plain GPU run settings; `opt` names the call's allocators.
  GpuPasses(const TiledGpuRunSettings& plain, const nn::VulkanDevice* vkdev, const nn::Option& opt, const nn::Mat& in,
            nn::Mat& out, GapFeatureCache& cache, const RealCugan::GapSyncObserver& after_sync)
      : GapPasses(cache, after_sync), plain_(plain), vkdev_(vkdev), opt_(opt), in_(in), out_(out) {}

  int run_to_gaps(int edge, TileSelection selection, const Names& inputs, const Names& outputs) override {
    TiledGpuRunSettings s = plain_;
    s.tilesize = edge;
    s.feed = feed_stored<nn::VkMat>(cache, inputs);
    return visit_gpu_tiles(s, opt_, in_, selection,
                           [&](nn::VkCompute& cmd, nn::Extractor& ex, const TileRect& t, int k) {
                             for (const std::string& name : outputs) {
                               nn::VkMat blob;
                               if (ex.extract(name.c_str(), blob, cmd) != 0 || blob.empty()) return -1;
                               cache.gpu_feats[GapFeatureCache::key_for(t.yi, t.xi, k, name)] = blob;
                             }
                             return 0;
                           });
  }

  int host_blobs(const std::vector<std::string>& keys, std::vector<nn::Mat>& blobs) override {
    nn::VkCompute cmd(vkdev_);
    blobs.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      nn::VkMat blob;
      if (!cache.find(keys[i], blob)) return failed("a gap blob read before it was stored");
      if (cmd.record_download(blob, blobs[i], opt_) != 0) return failed("downloading a gap blob failed");
    }
    if (cmd.submit_and_wait() != 0) return failed("downloading gap blobs failed");
    for (nn::Mat& b : blobs)
      if (b.elempack != 1) {
        nn::Mat unpacked;
        nn::convert_packing(b, unpacked, 1, opt_);
        b = unpacked;
      }
    return 0;
  }

  int store_mean(const nn::Mat& mean, const std::vector<std::string>& keys) override {
    nn::VkCompute cmd(vkdev_);
    nn::VkMat blob;
    if (cmd.record_upload(mean, blob, opt_) != 0 || cmd.submit_and_wait() != 0 || blob.empty())
      return failed("uploading a gap mean failed");
    for (const std::string& key : keys) cache.gpu_feats[key] = blob;
    return 0;
  }

  int run_from_gaps(const Names& names) override {
    TiledGpuRunSettings s = plain_;
    s.feed = feed_stored<nn::VkMat>(cache, names);
    return run_tiled_gpu(s, opt_, in_, out_);
  }

 private:
  const TiledGpuRunSettings& plain_;
  const nn::VulkanDevice* vkdev_;
  const nn::Option& opt_;
  const nn::Mat& in_;
  nn::Mat& out_;
};

// The CPU passes: partial runs and the final run on the host.
class CpuPasses : public GapPasses {
 public:
  // `plain`: the runner's plain CPU run settings.
  CpuPasses(const TiledCpuRunSettings& plain, const nn::Mat& in, nn::Mat& out, GapFeatureCache& cache,
            const RealCugan::GapSyncObserver& after_sync)
      : GapPasses(cache, after_sync), plain_(plain), in_(in), out_(out) {}

  int run_to_gaps(int edge, TileSelection selection, const Names& inputs, const Names& outputs) override {
    TiledCpuRunSettings s = plain_;
    s.tilesize = edge;
    s.feed = feed_stored<nn::Mat>(cache, inputs);
    return visit_cpu_tiles(s, in_, selection, [&](nn::Extractor& ex, const TileRect& t, int k) {
      for (const std::string& name : outputs) {
        nn::Mat blob;
        if (ex.extract(name.c_str(), blob) != 0 || blob.empty()) return -1;
        cache.cpu_feats[GapFeatureCache::key_for(t.yi, t.xi, k, name)] = blob;
      }
      return 0;
    });
  }

  int host_blobs(const std::vector<std::string>& keys, std::vector<nn::Mat>& blobs) override {
    blobs.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
      if (!cache.find(keys[i], blobs[i])) return failed("a gap blob read before it was stored");
    return 0;
  }

  int store_mean(const nn::Mat& mean, const std::vector<std::string>& keys) override {
    for (const std::string& key : keys) cache.cpu_feats[key] = mean;
    return 0;
  }

  int run_from_gaps(const Names& names) override {
    TiledCpuRunSettings s = plain_;
    s.feed = feed_stored<nn::Mat>(cache, names);
    return run_tiled_cpu(s, in_, out_);
  }

 private:
  const TiledCpuRunSettings& plain_;
  const nn::Mat& in_;
  nn::Mat& out_;
};

}  // namespace

int RealCugan::process_sync_gap(const nn::Mat& in, nn::Mat& out) const {
  const int transforms = tta_mode_ ? kTtaCopies : 1;
  GapFeatureCache cache;
  if (!vkdev_) {
    const TiledCpuRunSettings plain = cpu_run_settings();
    CpuPasses passes(plain, in, out, cache, after_gap_sync);
    return run_mode(passes, syncgap, in.w, in.h, transforms, tilesize);
  }
  DeviceAllocators allocators(vkdev_);
  const nn::Option opt = allocators.options(net_.opt);
  const TiledGpuRunSettings plain = gpu_run_settings();
  GpuPasses passes(plain, vkdev_, opt, in, out, cache, after_gap_sync);
  const int rc = run_mode(passes, syncgap, in.w, in.h, transforms, tilesize);
  cache.clear_all();  // before the allocators go back
  return rc;
}

}  // namespace zenko
