// Real-ESRGAN's built-in modules alone on lavapipe, in every form and storage
// variant: the preprocess against a host reference of the mirrored tile, the
// postprocess against the rounding and limits of the byte store, and the two
// together giving the image back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nn/vulkan/gpu.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "nn/vulkan/vk_mat.h"
#include "superres/shaders/esrgan_modules.h"
#include "tests/nn/vulkan/single_driver_test.h"

namespace zenko::test {
namespace {

struct Variant {
  bool tta;
  ShaderStorage storage;
};

std::string name(const Variant& v) {
  static const char* const storage[] = {"fp32", "fp16", "fp16-bytes"};
  return std::string(v.tta ? "tta " : "plain ") + storage[v.storage];
}

std::vector<Variant> all_variants() {
  std::vector<Variant> all;
  for (bool tta : {false, true})
    for (ShaderStorage s : {kStorageFloat32, kStorageFloat16, kStorageFloat16Bytes}) all.push_back({tta, s});
  return all;
}

nn::Option options(ShaderStorage s) {
  nn::Option opt;
  opt.use_fp16_storage = s != kStorageFloat32;
  opt.use_int8_storage = s == kStorageFloat16Bytes;
  return opt;
}

// Reflection about the edges, one step at a time, until inside.
int walk_mirror(int x, int n) {
  if (n == 1) return 0;
  while (x < 0 || x >= n) x = x < 0 ? -x : 2 * (n - 1) - x;
  return x;
}

// Position of tile pixel (x, y) in TTA copy k of a W x H tile (copies 4..7
// are H wide), as an index into one plane.
int copy_index(int k, int x, int y, int W, int H) {
  switch (k) {
    case 0:
      return y * W + x;
    case 1:
      return y * W + (W - 1 - x);
    case 2:
      return (H - 1 - y) * W + (W - 1 - x);
    case 3:
      return (H - 1 - y) * W + x;
    case 4:
      return x * H + y;
    case 5:
      return x * H + (H - 1 - y);
    case 6:
      return (W - 1 - x) * H + (H - 1 - y);
    default:
      return (W - 1 - x) * H + y;
  }
}

// Interleaved BGR(A) bytes, every channel of every pixel telling its place.
struct Image {
  int w, h, channels;
  std::vector<unsigned char> bytes;
  Image(int w_, int h_, int c_) : w(w_), h(h_), channels(c_), bytes(static_cast<size_t>(w_) * h_ * c_) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < channels; c++)
          at(x, y, c) = static_cast<unsigned char>((x * 37 + y * 101 + c * 59 + 3) % 256);
  }
  unsigned char& at(int x, int y, int c) { return bytes[(static_cast<size_t>(y) * w + x) * channels + c]; }
  // Plane q of the tiles: R, G, B, then alpha.
  unsigned char plane(int q, int x, int y) { return at(x, y, q < 3 ? 2 - q : 3); }
};

struct Preprocessed {
  std::vector<nn::VkMat> tiles;  // on the device, for the postprocess
  std::vector<nn::Mat> host;     // the same, as 32-bit floats
  nn::VkMat alpha;
  nn::Mat alpha_host;
};

// The push constants of the preprocess, apart from the uploaded rows' sizes.
struct TileGeometry {
  int outw, outh, pad_top, pad_left, crop_x, crop_y;
};

class EsrganShaderTest : public SingleDriverTest<kLavapipeDriver> {
 protected:
  void SetUp() override {
    vkdev = nn::get_gpu_device(0);
    ASSERT_NE(vkdev, nullptr);
  }

  std::unique_ptr<nn::Pipeline> pipeline(const SpirvModule& module) const {
    auto p = std::make_unique<nn::Pipeline>(vkdev);
    p->set_optimal_local_size_xyz(32, 32, 3);
    std::vector<nn::vk_specialization_type> bgr(1);
    bgr[0].i = 1;
    EXPECT_EQ(p->create(module.words, module.size, bgr), 0);
    return p;
  }

  // The image rows as the runner uploads them: bytes as they are, or planar
  // RGB(A) floats.
  nn::VkMat upload_rows(nn::VkCompute& cmd, Image& img, const nn::Option& opt) const {
    nn::VkMat rows;
    if (opt.use_int8_storage) {
      nn::Mat bytes(img.w, img.h, img.bytes.data(), static_cast<size_t>(img.channels), img.channels);
      EXPECT_EQ(cmd.record_clone(bytes, rows, opt), 0);
    } else {
      const int type = img.channels == 3 ? nn::Mat::PIXEL_BGR2RGB : nn::Mat::PIXEL_BGRA2RGBA;
      EXPECT_EQ(cmd.record_clone(nn::Mat::from_pixels(img.bytes.data(), type, img.w, img.h), rows, opt), 0);
    }
    return rows;
  }

  // The preprocess's outputs on the device: every tile copy and, with 4
  // channels, the alpha plane.
  static Preprocessed preprocess_outputs(const Variant& v, const nn::Option& opt, nn::VkCompute& cmd,
                                         const TileGeometry& g, int channels, int alphaw, int alphah) {
    Preprocessed out;
    const size_t elemsize = opt.use_fp16_storage ? 2u : 4u;
    for (int k = 0; k < (v.tta ? 8 : 1); k++) {
      out.tiles.emplace_back();
      const bool transposed = k >= 4;
      out.tiles.back().create(transposed ? g.outh : g.outw, transposed ? g.outw : g.outh, 3, elemsize, 1,
                              cmd.blob_allocator(opt));
    }
    if (channels == 4) out.alpha.create(alphaw, alphah, 1, elemsize, 1, cmd.blob_allocator(opt));
    return out;
  }

  // Downloads of every output of the preprocess into out.host (and out.alpha_host).
  static void record_downloads(nn::VkCompute& cmd, const nn::Option& opt, int channels, Preprocessed& out) {
    out.host.resize(out.tiles.size());
    for (size_t i = 0; i < out.tiles.size(); i++) EXPECT_EQ(cmd.record_download(out.tiles[i], out.host[i], opt), 0);
    if (channels == 4) {
      EXPECT_EQ(cmd.record_download(out.alpha, out.alpha_host, opt), 0);
    }
  }

  Preprocessed preprocess(const Variant& v, Image& img, const TileGeometry& g, int alphaw, int alphah) const {
    const nn::Option opt = options(v.storage);
    auto pipe = pipeline(esrgan_preprocess_spirv[v.tta][v.storage]);
    nn::VkCompute cmd(vkdev);
    nn::VkMat rows = upload_rows(cmd, img, opt);
    Preprocessed out = preprocess_outputs(v, opt, cmd, g, img.channels, alphaw, alphah);
    std::vector<nn::VkMat> bindings{rows};
    bindings.insert(bindings.end(), out.tiles.begin(), out.tiles.end());
    bindings.push_back(out.alpha);
    std::vector<nn::vk_constant_type> k(13);
    const int values[13] = {rows.w,
                            rows.h,
                            static_cast<int>(rows.cstep),
                            g.outw,
                            g.outh,
                            static_cast<int>(out.tiles[0].cstep),
                            g.pad_top,
                            g.pad_left,
                            g.crop_x,
                            g.crop_y,
                            img.channels,
                            img.channels == 4 ? alphaw : 0,
                            img.channels == 4 ? alphah : 0};
    for (int i = 0; i < 13; i++) k[i].i = values[i];
    EXPECT_EQ(cmd.record_pipeline(pipe.get(), bindings, k, g.outw, g.outh, img.channels), 0);
    record_downloads(cmd, opt, img.channels, out);
    EXPECT_EQ(cmd.submit_and_wait(), 0);
    return out;
  }

  // Output rows made of `fill`: `bytes` themselves, or planar floats.
  static nn::Mat filled_rows(const nn::Option& opt, std::vector<unsigned char>& bytes, int outw, int outh, int channels,
                             unsigned char fill) {
    if (opt.use_int8_storage) return nn::Mat(outw, outh, bytes.data(), static_cast<size_t>(channels), channels);
    nn::Mat host(outw, outh, channels);
    for (int q = 0; q < channels; q++) std::fill_n(host.channel(q).row(0), outw * outh, static_cast<float>(fill));
    return host;
  }

  // Planar float rows interleaved as B, G, R (A) and truncated, as the host
  // does with the +0.5 rows.
  static void store_truncated(const nn::Mat& host, int outw, int outh, int channels,
                              std::vector<unsigned char>& bytes) {
    for (int y = 0; y < outh; y++)
      for (int x = 0; x < outw; x++)
        for (int c = 0; c < channels; c++) {
          const float f = host.channel(c < 3 ? 2 - c : 3).row(y)[x];
          bytes[(static_cast<size_t>(y) * outw + x) * channels + c] =
              static_cast<unsigned char>(std::clamp(static_cast<int>(std::floor(f)), 0, 255));
        }
  }

  // Output rows made of `fill` (bytes, or planar floats), the postprocess run
  // over them, and the result as bytes: the byte rows as they are, the float
  // rows truncated as the host's conversion does.
  std::vector<unsigned char> postprocess(const Variant& v, const std::vector<nn::VkMat>& tiles, const nn::VkMat& alpha,
                                         int outw, int outh, int channels, int offset_x, int gx_max, int crop_x,
                                         int crop_y, unsigned char fill) const {
    const nn::Option opt = options(v.storage);
    auto pipe = pipeline(esrgan_postprocess_spirv[v.tta][v.storage]);
    nn::VkCompute cmd(vkdev);
    nn::VkMat rows;
    std::vector<unsigned char> bytes(static_cast<size_t>(outw) * outh * channels, fill);
    nn::Mat host = filled_rows(opt, bytes, outw, outh, channels, fill);
    EXPECT_EQ(cmd.record_clone(host, rows, opt), 0);
    std::vector<nn::VkMat> bindings(tiles);
    bindings.push_back(alpha);
    bindings.push_back(rows);
    std::vector<nn::vk_constant_type> k(13);
    const int values[13] = {tiles[0].w,
                            tiles[0].h,
                            static_cast<int>(tiles[0].cstep),
                            outw,
                            outh,
                            static_cast<int>(rows.cstep),
                            offset_x,
                            gx_max,
                            crop_x,
                            crop_y,
                            channels,
                            alpha.empty() ? 0 : alpha.w,
                            alpha.empty() ? 0 : alpha.h};
    for (int i = 0; i < 13; i++) k[i].i = values[i];
    EXPECT_EQ(cmd.record_pipeline(pipe.get(), bindings, k, gx_max, outh, channels), 0);
    EXPECT_EQ(cmd.record_clone(rows, host, opt), 0);
    EXPECT_EQ(cmd.submit_and_wait(), 0);
    if (!opt.use_int8_storage) store_truncated(host, outw, outh, channels, bytes);
    return bytes;
  }

  const nn::VulkanDevice* vkdev = nullptr;
};

TEST_F(EsrganShaderTest, PreprocessCutsTheMirroredTileIntoEveryCopy) {
  struct Case {
    const char* what;
    int w, h, channels;
    TileGeometry g;  // the uploaded rows are the whole image
    int alphaw, alphah;
  };
  const Case cases[] = {
      // Left edge, padding 10: columns 10..1, then 0 onwards.
      {"left edge", 30, 12, 3, {32, 32, 10, 10, 0, 0}, 0, 0},
      {"inner tile, rows from its own upload", 40, 20, 4, {22, 20, 5, 5, 16, 5}, 12, 10},
      // Padding wider than the image: the periodic mirror.
      {"side 1", 1, 1, 4, {21, 21, 10, 10, 0, 0}, 1, 1},
      {"side 2", 2, 2, 3, {22, 22, 10, 10, 0, 0}, 0, 0},
      {"side 5", 5, 5, 4, {25, 25, 10, 10, 0, 0}, 5, 5},
      {"5x3 tile, no padding", 5, 3, 4, {5, 3, 0, 0, 0, 0}, 5, 3},
  };
  for (const Variant& v : all_variants()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name(v) + ", " + c.what);
      Image img(c.w, c.h, c.channels);
      const Preprocessed got = preprocess(v, img, c.g, c.alphaw, c.alphah);
      // A byte over 255: in 32 bits a rounding or two of a value within
      // [0, 1]; 16-bit storage keeps 11 significant bits: half a level is 0.002.
      const float tolerance = v.storage == kStorageFloat32 ? 1e-6f : 5e-4f;
      int wrong = 0;
      for (int y = 0; y < c.g.outh; y++)
        for (int x = 0; x < c.g.outw; x++) {
          const int sx = walk_mirror(x + c.g.crop_x - c.g.pad_left, c.w);
          const int sy = walk_mirror(y + c.g.crop_y - c.g.pad_top, c.h);
          for (int q = 0; q < 3; q++) {
            const float expected = img.plane(q, sx, sy) / 255.f;
            for (size_t k = 0; k < got.host.size(); k++) {
              const float value = got.host[k].channel(q)[copy_index(static_cast<int>(k), x, y, c.g.outw, c.g.outh)];
              if (std::fabs(value - expected) > tolerance && wrong++ < 5)
                ADD_FAILURE() << "copy " << k << " plane " << q << " at (" << x << ", " << y << "): " << value
                              << ", expected " << expected;
            }
          }
        }
      if (c.channels == 4) {
        // The alpha of the unpadded tile, 0..255 as it is.
        ASSERT_EQ(got.alpha_host.w, c.alphaw);
        for (int y = 0; y < c.alphah; y++)
          for (int x = 0; x < c.alphaw; x++)
            EXPECT_EQ(got.alpha_host.row(y)[x], img.plane(3, x + c.g.crop_x, y + c.g.crop_y)) << x << ", " << y;
      }
    }
  }
}

TEST_F(EsrganShaderTest, PostprocessRoundsHalfUpLimitsAndKeepsAlpha) {
  // Network output 9 x 6 with a crop of 2 / 1; the tile lands 3 columns into
  // rows 11 wide, 5 columns of it, over 4 rows.
  const int w = 9, h = 6, crop_x = 2, crop_y = 1, outw = 11, outh = 4, offset_x = 3, gx_max = 5;
  // Colour levels (v = network value x 255) and the bytes they give.
  struct Level {
    float v;
    int byte;
  };
  const Level special[] = {{-0.3f, 0}, {255.7f, 255}, {127.5f, 128}, {-40.f, 0}, {300.f, 255}, {64.f, 64}};
  auto level = [&](int x, int y, int q) {
    const int i = (y * w + x) * 3 + q;
    return i % 7 < 6 ? special[i % 7] : Level{static_cast<float>(i % 256), i % 256};
  };
  for (const Variant& v : all_variants()) {
    for (int channels : {3, 4}) {
      SCOPED_TRACE(name(v) + ", " + std::to_string(channels) + " channels");
      const nn::Option opt = options(v.storage);
      nn::Mat planes(w, h, 3);
      for (int q = 0; q < 3; q++)
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++) planes.channel(q).row(y)[x] = level(x, y, q).v / 255.f;
      // Alpha is neither scaled nor normalised: it gains only the + 0.5.
      nn::Mat alpha(gx_max, outh, 1);
      for (int i = 0; i < gx_max * outh; i++) alpha[i] = i % 2 ? 200.75f : 10.25f;
      nn::VkCompute cmd(vkdev);
      std::vector<nn::VkMat> tiles(v.tta ? 8 : 1);
      for (size_t k = 0; k < tiles.size(); k++) {
        // Every copy holds the tile at its own positions: the mean is the tile.
        const bool transposed = k >= 4;
        nn::Mat copy(transposed ? h : w, transposed ? w : h, 3);
        for (int q = 0; q < 3; q++)
          for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
              copy.channel(q)[copy_index(static_cast<int>(k), x, y, w, h)] = planes.channel(q).row(y)[x];
        ASSERT_EQ(cmd.record_upload(copy, tiles[k], opt), 0);
      }
      nn::VkMat alpha_gpu;
      if (channels == 4) {
        ASSERT_EQ(cmd.record_upload(alpha, alpha_gpu, opt), 0);
      }
      ASSERT_EQ(cmd.submit_and_wait(), 0);

      const std::vector<unsigned char> rows =
          postprocess(v, tiles, alpha_gpu, outw, outh, channels, offset_x, gx_max, crop_x, crop_y, 77);
      for (int y = 0; y < outh; y++)
        for (int x = 0; x < outw; x++)
          for (int c = 0; c < channels; c++) {
            const int got = rows[(static_cast<size_t>(y) * outw + x) * channels + c];
            const int gx = x - offset_x;
            int expected = 77;  // untouched outside the tile's columns
            if (gx >= 0 && gx < gx_max)
              expected = c == 3 ? (((y * gx_max + gx) % 2) ? 201 : 10) : level(gx + crop_x, y + crop_y, 2 - c).byte;
            EXPECT_EQ(got, expected) << "at (" << x << ", " << y << ") channel " << c;
          }
    }
  }
}

TEST_F(EsrganShaderTest, PreprocessThenPostprocessGivesTheTileBack) {
  // The network as identity at scale 1: the postprocess takes the padded
  // tile(s) straight from the preprocess and skips the padding.
  const int P = 3;
  for (const Variant& v : all_variants()) {
    for (int channels : {3, 4}) {
      SCOPED_TRACE(name(v) + ", " + std::to_string(channels) + " channels");
      Image img(7, 5, channels);
      const Preprocessed pre = preprocess(v, img, {7 + 2 * P, 5 + 2 * P, P, P, 0, 0}, 7, 5);
      const std::vector<unsigned char> rows = postprocess(v, pre.tiles, pre.alpha, 7, 5, channels, 0, 7, P, P, 0);
      EXPECT_EQ(rows, img.bytes);
    }
  }
}

}  // namespace
}  // namespace zenko::test
