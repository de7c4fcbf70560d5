/*
 * Runs the CUGAN preprocess and postprocess compute shaders on lavapipe in four storage variants:
 * 32- or 16-bit tiles, with byte rows or planar float rows. Each test uploads rows or tiles
 * through one VkCompute, records a pipeline with integer push constants, records the downloads,
 * and only then calls submit_and_wait, so downloaded Mats hold data only after that call. Results
 * are checked against host references: mirrored padding, the BGR-to-RGB plane order, alpha kept
 * unscaled, +0.5 rounding with clamping to 0..255, the TTA copy layouts and their mean, and the 4x
 * residual added to the nearest source pixel.
 */
#include "superres/shaders/cugan_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nn/vulkan/gpu.h"
#include "nn/vulkan/pipeline.h"
#include "nn/vulkan/vk_compute.h"
#include "superres/tta_copies.h"
#include "tests/nn/vulkan/vulkan_test_env.h"

namespace zenko {
namespace {

// A storage variant: 16-bit tiles, and byte rows (else planar float rows).
struct Variant {
  // Sets use_fp16_storage, so tiles are stored as 16-bit values.
  bool fp16;
  // Sets use_int8_storage, so image rows are interleaved bytes rather than float planes.
  bool bytes;
  const char* name;
};
// All four combinations; the names become the test suffixes.
const Variant kVariants[] = {
    {false, false, "Float"}, {true, false, "Half"}, {true, true, "HalfBytes"}, {false, true, "FloatBytes"}};

class CuganShaders : public testing::TestWithParam<Variant> {
 protected:
  // The suite sees only the lavapipe driver, and the GPU instance is destroyed afterwards so later
  // suites start from a fresh instance.
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }

  void SetUp() override {
    // With no device the test is skipped rather than failed.
    vkdev_ = nn::get_gpu_count() > 0 ? nn::get_gpu_device(nn::get_default_gpu_index()) : nullptr;
    if (!vkdev_) GTEST_SKIP() << "needs lavapipe";
    opt_.use_fp16_storage = GetParam().fp16;
    opt_.use_int8_storage = GetParam().bytes;
    // One command object per test; every helper records into it, and nothing runs until a test
    // calls submit_and_wait.
    cmd_ = std::make_unique<nn::VkCompute>(vkdev_);
  }

  // Every pipeline uses local size 8x8x3 and one specialization constant set to 1, and is created
  // with opt_, so the storage variant selects the shader form.
  std::unique_ptr<nn::Pipeline> pipeline(const char* source) {
    auto p = std::make_unique<nn::Pipeline>(vkdev_);
    p->set_optimal_local_size_xyz(8, 8, 3);
    std::vector<nn::vk_specialization_type> bgr(1);
    bgr[0].i = 1;
    EXPECT_EQ(p->create(source, opt_, bgr), 0);
    return p;
  }

  // Image rows as the variant holds them: BGR(A) bytes, or planes R, G, B(, A).
  nn::VkMat rows(const std::vector<unsigned char>& bgr, int w, int h, int channels) {
    nn::Mat host;
    if (GetParam().bytes) {
      // Byte rows: each element is one whole pixel of `channels` bytes with elempack 1, copied raw
      // from the BGR(A) input.
      host.create(w, h, static_cast<size_t>(channels), 1);
      std::copy(bgr.begin(), bgr.end(), static_cast<unsigned char*>(host.data));
    } else {
      host.create(w, h, channels);
      // Float rows: plane c takes byte 2-c for c < 3, so the planes are R, G, B and alpha stays
      // fourth; values stay 0..255. For example {10, 20, 30} puts 30 in plane 0.
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < w * h; ++i) host.channel(c)[i] = bgr[i * channels + (c < 3 ? 2 - c : c)];
    }
    nn::VkMat dev;
    EXPECT_EQ(cmd_->record_clone(host, dev, opt_), 0);
    return dev;
  }

  // A tile (or network output) in the variant's storage.
  nn::VkMat tile(const nn::Mat& host) {
    nn::VkMat dev;
    EXPECT_EQ(cmd_->record_upload(host, dev, opt_), 0);
    return dev;
  }

  // The returned Mat is read only after the caller's submit_and_wait.
  nn::Mat download(const nn::VkMat& dev) {
    nn::Mat host;
    EXPECT_EQ(cmd_->record_download(dev, host, opt_), 0);
    return host;
  }

  // The output rows, back on the host as BGR(A) bytes (float rows: the
  // stored v + 0.5, truncated as the host does).
  std::vector<unsigned char> outputBytes(const nn::Mat& host, int channels) {
    std::vector<unsigned char> bytes(static_cast<size_t>(host.w) * host.h * channels);
    if (GetParam().bytes) {
      std::copy_n(static_cast<const unsigned char*>(host.data), bytes.size(), bytes.begin());
      return bytes;
    }
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < host.w * host.h; ++i) {
        // Floor, then clamp to 0..255. A stored 100.1 gives 100 and a stored -0.5 gives 0.
        const float v = std::floor(host.channel(c)[i]);
        bytes[i * channels + (c < 3 ? 2 - c : c)] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    return bytes;
  }

  nn::VkMat outputRows(int w, int h, int channels) {
    // Zero-filled, so any position the shader leaves untouched reads back as 0.
    nn::Mat host = GetParam().bytes ? nn::Mat(w, h, static_cast<size_t>(channels), 1) : nn::Mat(w, h, channels);
    std::fill_n(static_cast<unsigned char*>(host.data), host.total() * host.elemsize, 0);
    nn::VkMat dev;
    EXPECT_EQ(cmd_->record_clone(host, dev, opt_), 0);
    return dev;
  }

  // A byte over 255 on the device: a rounding or two of a value within
  // [0, 1] in 32 bits; 16-bit storage keeps 11 significant bits (half an ulp
  // is up to 4.9e-4 below 1).
  float tolerance() const { return GetParam().fp16 ? 1e-3f : 1e-6f; }

  // Wraps plain ints as push constants, in the order the shader reads them.
  static std::vector<nn::vk_constant_type> constants(std::initializer_list<int> values) {
    std::vector<nn::vk_constant_type> c;
    for (int v : values) {
      nn::vk_constant_type x;
      x.i = v;
      c.push_back(x);
    }
    return c;
  }

  // Runs the preprocess over rows w x h into a tile with padding pad on every side.
  nn::Mat preprocess(const std::vector<unsigned char>& bgr, int w, int h, int channels, int pad,
                     nn::Mat* alpha = nullptr) {
    // The tile is (w+2·pad) x (h+2·pad) x 3. The alpha plane is prefilled with -1 so unwritten
    // pixels show up, and it is bound only for 4 channels; otherwise the binding is empty.
    // Constants: the sizes and cstep of the input and the tile, pad twice, two zeros, channels,
    // and the alpha size.
    auto p = pipeline(cugan_preprocess_shader);
    nn::VkMat in = rows(bgr, w, h, channels);
    nn::VkMat out = tile(nn::Mat(w + 2 * pad, h + 2 * pad, 3));
    nn::Mat alpha_host(w, h, 1);
    alpha_host.fill(-1.f);
    nn::VkMat a = channels == 4 ? tile(alpha_host) : nn::VkMat();
    EXPECT_EQ(cmd_->record_pipeline(p.get(), {in, out, a},
                                    constants({in.w, in.h, static_cast<int>(in.cstep), out.w, out.h,
                                               static_cast<int>(out.cstep), pad, pad, 0, 0, channels, a.w, a.h}),
                                    out.w, out.h, channels),
              0);
    nn::Mat result = download(out);
    // Alpha is downloaded only when the caller asks for it; either way the download is recorded
    // before the submit.
    if (alpha) *alpha = download(a);
    EXPECT_EQ(cmd_->submit_and_wait(), 0);
    return result;
  }

  const nn::VulkanDevice* vkdev_ = nullptr;
  nn::Option opt_;
  std::unique_ptr<nn::VkCompute> cmd_;
};

TEST_P(CuganShaders, PreprocessMirrorsWithoutRepeatingTheEdge) {
  // Side 40: the left padding of 18 reads columns 18 down to 1, then 0 on;
  // sides 1, 2 and 5 are shorter than the padding and wrap periodically.
  for (int side : {1, 2, 5, 40}) {
    // A single row whose bytes are x·6 + c; the largest, at side 40, is 39·6 + 2 = 236, which fits
    // a byte.
    std::vector<unsigned char> bgr(static_cast<size_t>(side) * 3);
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < 3; ++c) bgr[x * 3 + c] = static_cast<unsigned char>(x * 6 + c);
    const int pad = 18;
    const nn::Mat t = preprocess(bgr, side, 1, 3, pad);
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x)
        for (int q = 0; q < 3; ++q) {
          // Reflect at both edges until inside.
          int sx = x - pad;
          while (side > 1 && (sx < 0 || sx >= side)) sx = sx < 0 ? -sx : 2 * (side - 1) - sx;
          // With one column, reflection never lands inside the row (1 → -1 → 1 …), so the while
          // loop is skipped and every pixel reads column 0.
          if (side == 1) sx = 0;
          // Plane q holds byte 2-q, so the value is (sx·6 + 2 - q)/255. For example, side 5, x =
          // 0: sx = -18 → 18 → -10 → 10 → -2 → 2.
          ASSERT_NEAR(t.channel(q).row(y)[x], (sx * 6 + 2 - q) / 255.f, tolerance())
              << "side " << side << " column " << x << " plane " << q;
        }
  }
}

TEST_P(CuganShaders, BgraRoundTripsThroughPlanesAndAlpha) {
  // One BGRA pixel, unpadded.
  const std::vector<unsigned char> bgra = {10, 20, 30, 40};
  nn::Mat alpha;
  const nn::Mat t = preprocess(bgra, 1, 1, 4, 0, &alpha);
  EXPECT_NEAR(t.channel(0)[0], 30 / 255.f, tolerance());
  EXPECT_NEAR(t.channel(1)[0], 20 / 255.f, tolerance());
  EXPECT_NEAR(t.channel(2)[0], 10 / 255.f, tolerance());
  // Alpha comes out as 40, not 40/255.
  EXPECT_EQ(alpha[0], 40.f) << "alpha is neither normalised nor reflected";

  auto post = pipeline(cugan_postprocess_shader);
  // The postprocess reads the preprocessed tile and alpha back on the device; 1x1 sizes, offset 0,
  // width 1, 4 channels and a 1x1 alpha, dispatched 1x1x4.
  nn::VkMat net = tile(t), a = tile(alpha), out = outputRows(1, 1, 4);
  ASSERT_EQ(
      cmd_->record_pipeline(
          post.get(), {net, a, out},
          constants({1, 1, static_cast<int>(net.cstep), 1, 1, static_cast<int>(out.cstep), 0, 1, 4, 1, 1}), 1, 1, 4),
      0);
  nn::Mat host = download(out);
  ASSERT_EQ(cmd_->submit_and_wait(), 0);
  // The bytes come back exactly, alpha included.
  EXPECT_EQ(outputBytes(host, 4), bgra);
}

TEST_P(CuganShaders, PostprocessRoundsAndClamps) {
  // 255·r + 0.5, truncated into 0..255: -0.3, 255.7 and 99.5 on 32-bit
  // tiles; on 16-bit tiles values they hold exactly (-0.996, 256.0, 99.6).
  const float values[] = {-0.3f / 255.f, 255.7f / 255.f, 99.5f / 255.f};
  const float half_values[] = {-1.f / 256.f, 257.f / 256.f, 100.f / 256.f};
  // Traced: 255·(-0.3/255) + 0.5 = 0.2 → 0; 255.7 + 0.5 clamps to 255; 99.5 + 0.5 = 100. On half
  // tiles: -0.996 → 0, 256.0 → 255, 99.6 + 0.5 = 100.1 → 100.
  const unsigned char want[] = {0, 255, 100};
  nn::Mat net(3, 1, 3);
  for (int q = 0; q < 3; ++q)
    for (int x = 0; x < 3; ++x) net.channel(q)[x] = GetParam().fp16 ? half_values[x] : values[x];
  auto post = pipeline(cugan_postprocess_shader);
  nn::VkMat n = tile(net), out = outputRows(3, 1, 3);
  ASSERT_EQ(
      cmd_->record_pipeline(
          post.get(), {n, nn::VkMat(), out},
          constants({3, 1, static_cast<int>(n.cstep), 3, 1, static_cast<int>(out.cstep), 0, 3, 3, 0, 0}), 3, 1, 3),
      0);
  nn::Mat host = download(out);
  ASSERT_EQ(cmd_->submit_and_wait(), 0);
  const std::vector<unsigned char> bytes = outputBytes(host, 3);
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(bytes[x * 3 + c], want[x]) << "value " << x;
}

TEST_P(CuganShaders, TtaCopiesAndTheirMeanGiveTheTileBack) {
  const int w = 5, h = 3;
  std::vector<unsigned char> bgr(w * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>(i * 5);
  auto pre = pipeline(cugan_preprocess_tta_shader);
  nn::VkMat in = rows(bgr, w, h, 3);
  std::vector<nn::VkMat> bindings{in};
  // Bindings: the rows, then kTtaCopies tiles (copies 0..3 are w x h, the rest transposed h x w),
  // then an empty alpha.
  for (int k = 0; k < kTtaCopies; ++k) bindings.push_back(tile(k < 4 ? nn::Mat(w, h, 3) : nn::Mat(h, w, 3)));
  bindings.push_back(nn::VkMat());
  const nn::VkMat& t0 = bindings[1];
  ASSERT_EQ(cmd_->record_pipeline(
                pre.get(), bindings,
                constants({w, h, static_cast<int>(in.cstep), w, h, static_cast<int>(t0.cstep), 0, 0, 0, 0, 3, 0, 0}), w,
                h, 3),
            0);
  std::vector<nn::Mat> copies(kTtaCopies);
  // The copies are downloaded before the postprocess is recorded; both run in the one submit.
  for (int k = 0; k < kTtaCopies; ++k) copies[k] = download(bindings[1 + k]);

  auto post = pipeline(cugan_postprocess_tta_shader);
  // The postprocess reads the same device tiles directly, followed by an empty alpha and the
  // output rows.
  std::vector<nn::VkMat> post_bindings(bindings.begin() + 1, bindings.begin() + 1 + kTtaCopies);
  nn::VkMat out = outputRows(w, h, 3);
  post_bindings.push_back(nn::VkMat());
  post_bindings.push_back(out);
  ASSERT_EQ(
      cmd_->record_pipeline(
          post.get(), post_bindings,
          constants({w, h, static_cast<int>(t0.cstep), w, h, static_cast<int>(out.cstep), 0, w, 3, 0, 0}), w, h, 3),
      0);
  nn::Mat host = download(out);
  ASSERT_EQ(cmd_->submit_and_wait(), 0);

  for (int k = 0; k < kTtaCopies; ++k) {
    ASSERT_EQ(copies[k].w, k < 4 ? w : h);
    for (int q = 0; q < 3; ++q)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_NEAR(copies[k].channel(q)[tta_index(k, x, y, w, h)], bgr[(y * w + x) * 3 + 2 - q] / 255.f, tolerance())
              << "copy " << k;
  }
  // Each copy holds the same tile in its own layout, so their mean is the tile, and the bytes
  // match exactly.
  EXPECT_EQ(outputBytes(host, 3), bgr);
}

TEST_P(CuganShaders, FourTimesPostprocessAddsTheNearestSourcePixel) {
  const int w = 2, h = 2;
  // A 2x2 BGR image whose bytes run 0..110 in steps of 10.
  const std::vector<unsigned char> bgr = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
  auto post = pipeline(cugan_postprocess_4x_shader);
  nn::VkMat image = rows(bgr, w, h, 3);
  nn::Mat residual(w * 4, h * 4, 3);
  // A uniform residual of 4/255 becomes +4 after scaling and rounding.
  residual.fill(4.f / 255.f);
  nn::VkMat r = tile(residual), out = outputRows(w * 4, h * 4, 3);
  // Bindings: source rows, residual, empty alpha, output. The 16 constants give the sizes and
  // cstep of all three, then zeros, the output width, 3 channels and no alpha.
  ASSERT_EQ(cmd_->record_pipeline(post.get(), {image, r, nn::VkMat(), out},
                                  constants({w, h, static_cast<int>(image.cstep), r.w, r.h, static_cast<int>(r.cstep),
                                             out.w, out.h, static_cast<int>(out.cstep), 0, 0, 0, out.w, 3, 0, 0}),
                                  out.w, out.h, 3),
            0);
  nn::Mat host = download(out);
  ASSERT_EQ(cmd_->submit_and_wait(), 0);
  const std::vector<unsigned char> bytes = outputBytes(host, 3);
  for (int y = 0; y < h * 4; ++y)
    for (int x = 0; x < w * 4; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(bytes[(y * w * 4 + x) * 3 + c], bgr[((y / 4) * w + x / 4) * 3 + c] + 4) << x << "," << y;
}

// The test names end with the variant's name.
INSTANTIATE_TEST_SUITE_P(Variants, CuganShaders, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenko
