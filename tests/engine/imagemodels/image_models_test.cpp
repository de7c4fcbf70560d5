// The image and style models through the engine, on fixture networks whose
// output is known, on the lavapipe Vulkan device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imagemodels/ncnn_image_model.h"
#include "engine/imagemodels/square_image_net.h"
#include "engine/quorix_engine.h"
#include "host/util/text_encoding.h"
#include "nn/vulkan/gpu.h"
#include "nn/vulkan/gpu_choice.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"
#include "tools/image_model_fixtures.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using tools::kImageModelBlobs;
using tools::kStyleModelBlobs;

// The engine API takes UTF-16, so paths are converted through UTF-8.
std::u16string wide(const fs::path& path) { return utf8ToWide(path.c_str()); }

// The fixed seed makes the picture repeatable. Each channel byte is uniform over 0 to 255, since
// the upper bound 256 is exclusive.
cv::Mat randomPicture(int width, int height, int seed) {
  cv::Mat picture(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

// Squares of `square` pixels alternate between black and white. With square 16, pixel (20, 0) is
// in column block 1, so it is white.
cv::Mat checkerboard(int side, int square) {
  cv::Mat board(side, side, CV_8UC3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const uchar v = ((x / square + y / square) % 2) != 0 ? 255 : 0;
      board.at<cv::Vec3b>(y, x) = {v, v, v};
    }
  return board;
}

// NORM_INF is the largest absolute difference over all channels, so 0 means identical and 1 means
// off by one somewhere.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// What runSquareImageNet gives for an identity network whose output is
// `scale` times 512 on a side: the picture padded to its centred square,
// scaled to 512, then to the output, and the padding cut off there.
cv::Mat expectedSquareRun(const cv::Mat& picture, int outputSide) {
  // The padding is centred. For 1000 x 500, side is 1000, top is 250 and left is 0.
  const int side = std::max(picture.cols, picture.rows);
  const int top = (side - picture.rows) / 2;
  const int left = (side - picture.cols) / 2;
  cv::Mat square;
  cv::copyMakeBorder(picture, square, top, side - picture.rows - top, left, side - picture.cols - left,
                     cv::BORDER_REPLICATE);
  cv::Mat scaled;
  cv::resize(square, scaled, {512, 512}, 0, 0, cv::INTER_LINEAR);
  if (outputSide != 512) cv::resize(scaled, scaled, {outputSide, outputSide}, 0, 0, cv::INTER_NEAREST);
  // Maps a position in the padded square onto the output side. For 3 x 2 at 512, the rows 0 to 2
  // become 0 to round(2/3*512) = 341, giving the 512 x 341 of the table.
  const auto at = [&](int position) { return static_cast<int>(std::round(double(position) / side * outputSide)); };
  if (picture.cols > picture.rows) return scaled.rowRange(at(top), at(top + picture.rows)).clone();
  if (picture.rows > picture.cols) return scaled.colRange(at(left), at(left + picture.cols)).clone();
  return scaled;
}

// Loading is checked with EXPECT, so a failed load is reported but the net is still returned.
std::unique_ptr<nn::Net> cpuNet(const tools::NetWriter& writer) {
  auto net = std::make_unique<nn::Net>();
  EXPECT_EQ(net->load_param_mem(writer.param_text().c_str()), 0);
  const std::vector<unsigned char>& weights = writer.model_bytes();
  EXPECT_EQ(net->load_model(nn::DataReaderFromMemory(weights.data(), weights.size())), 0);
  return net;
}

class ImageModelsTest : public ::testing::Test {
 protected:
  // Restricts Vulkan to lavapipe before any test in the suite. The GPU instance is destroyed once,
  // after all of them.
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }

  void SetUp() override {
    // A negative choice means no usable device, so the test is skipped rather than failed.
    if (nn::chooseGpu() < 0) GTEST_SKIP() << "the image models need the lavapipe Vulkan device";
  }

  // The counter gives each pack its own file, so packs made earlier in a test stay valid.
  fs::path imagePack(const tools::NetWriter& net, bool scrambled = false) {
    const fs::path pack = dir_ / ("image" + std::to_string(++packs_) + ".pack");
    EXPECT_TRUE(tools::writeImageModelPack(pack, net, scrambled));
    return pack;
  }

  fs::path stylePack(const std::vector<tools::StyleFixture>& styles) {
    const fs::path pack = dir_ / ("style" + std::to_string(++packs_) + ".pack");
    EXPECT_TRUE(tools::writeStylePack(pack, styles, true));
    return pack;
  }

  // Always writes in.png, replacing the previous input.
  fs::path input(const cv::Mat& picture) {
    const fs::path file = dir_ / "in.png";
    EXPECT_TRUE(cv::imwrite(file.string(), picture));
    return file;
  }

  // Runs the picture through a fresh engine of `type` over `pack` (style
  // `styleId` for a style pack); the code, and the written result in `result`.
  int run(int type, const fs::path& pack, const cv::Mat& picture, cv::Mat* result, int styleId = 6) {
    QuoQuorix engine(engineComponents());
    engine.setGpu(nn::chooseGpu());
    engine.init(type, wide(pack).c_str(), u"");
    const fs::path out = dir_ / "out.png";
    // Removing out.png first means a failed run reads an empty Mat instead of an earlier result.
    fs::remove(out);
    const std::u16string in = wide(input(picture));
    const int code = type == kStyleModelPack ? engine.runStyleModel(in.c_str(), styleId, wide(out).c_str())
                                             : engine.runImageModel(in.c_str(), wide(out).c_str());
    if (result != nullptr) *result = cv::imread(out.string(), cv::IMREAD_COLOR);
    return code;
  }

  test::TempDir dir_;
  int packs_ = 0;
};

// A 512 square needs no padding and no scaling, so an identity network must return it byte for
// byte.
TEST_F(ImageModelsTest, IdentityNetworksGiveA512PictureBackExactlyUnderBothBlobNames) {
  const cv::Mat picture = randomPicture(512, 512, 1);
  cv::Mat result;
  EXPECT_EQ(run(kImageModelPack, imagePack(tools::identityNet(kImageModelBlobs)), picture, &result), kReplySuccess);
  EXPECT_EQ(maxDifference(result, picture), 0);
  EXPECT_EQ(run(kStyleModelPack, stylePack({{6, tools::identityNet(kStyleModelBlobs)}}), picture, &result),
            kReplySuccess);
  EXPECT_EQ(maxDifference(result, picture), 0);
}

TEST_F(ImageModelsTest, EachRoadHasItsOwnPlaneOrder) {
  // Red and black squares: a style's result needs edges to be kept.
  const cv::Mat mask = checkerboard(512, 16);
  // Channel 0 of the board is the mask, so the white squares take the colour and the black squares
  // stay black. Colours are BGR, so {0, 0, 255} is red.
  const auto painted = [&](cv::Scalar colour) {
    cv::Mat squares;
    cv::extractChannel(mask, squares, 0);
    cv::Mat picture(512, 512, CV_8UC3, cv::Scalar(0, 0, 0));
    picture.setTo(colour, squares);
    return picture;
  };
  const cv::Mat red = painted({0, 0, 255});
  cv::Mat result;
  // The image model takes R, G, B planes: the rotation makes red blue.
  ASSERT_EQ(run(kImageModelPack, imagePack(tools::planeRotationNet(kImageModelBlobs)), red, &result), kReplySuccess);
  EXPECT_EQ(maxDifference(result, painted({255, 0, 0})), 0);
  // A style takes B, G, R planes and its result is swapped once more: green.
  ASSERT_EQ(run(kStyleModelPack, stylePack({{6, tools::planeRotationNet(kStyleModelBlobs)}}), red, &result),
            kReplySuccess);
  EXPECT_EQ(maxDifference(result, painted({0, 255, 0})), 0);
}

// The half-scale network makes a 256 side, so 1000 x 500 comes back as 256 x 128.
TEST(SquareImageNet, PadsScalesAndCutsBackAtTheOutputsScale) {
  const auto identity = cpuNet(tools::identityNet(kImageModelBlobs));
  const auto half = cpuNet(tools::halfScaleNet(kImageModelBlobs));
  const struct {
    int width, height;
    const nn::Net& net;
    int outputSide;
    cv::Size expected;
  } cases[] = {
      {1000, 500, *identity, 512, {512, 256}}, {500, 1000, *identity, 512, {256, 512}},
      {300, 300, *identity, 512, {512, 512}},  {3, 2, *identity, 512, {512, 341}},
      {2, 3, *identity, 512, {341, 512}},      {1000, 500, *half, 256, {256, 128}},
      {500, 1000, *half, 256, {128, 256}},
  };
  int seed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.outputSide));
    const cv::Mat picture = randomPicture(c.width, c.height, ++seed);
    cv::Mat result;
    // The table holds const references, and runSquareImageNet takes a non-const net.
    ASSERT_EQ(runSquareImageNet(const_cast<nn::Net&>(c.net), picture, &result, 2, true, "input", "out"), 0);
    EXPECT_EQ(result.size(), c.expected);
    const cv::Mat expected = expectedSquareRun(picture, c.outputSide);
    ASSERT_EQ(expected.size(), result.size());
    // Bytes rounded from floats that the two roads (the network's resizing
    // and the reference's) leave a rounding apart: a value near a half may
    // round either way.
    EXPECT_LE(maxDifference(result, expected), 1);
  }
}

// The square a picture is padded to is never made: the scaled square is the
// runtime's own resize of it, pixel for pixel, and a long thin picture costs
// no more than itself.
TEST(SquareImageNet, TheScaledSquareIsTheResizedPaddedSquareWithoutMakingIt) {
  // These sizes cover wide, tall, tiny, very thin, already 512 and nearly square pictures.
  const cv::Size sizes[] = {{1000, 500}, {500, 1000}, {3, 2}, {700, 13}, {512, 512}, {300, 300}, {2000, 1999}};
  int seed = 100;
  for (const cv::Size size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const cv::Mat picture = randomPicture(size.width, size.height, ++seed);
    const int side = std::max(size.width, size.height);
    const int top = (side - size.height) / 2, left = (side - size.width) / 2;
    cv::Mat square;
    cv::copyMakeBorder(picture, square, top, side - size.height - top, left, side - size.width - left,
                       cv::BORDER_REPLICATE);
    // The reference really builds the padded square and resizes it to 512. scaledSquare must match
    // it exactly.
    const nn::Mat expected = nn::Mat::from_pixels_resize(square.data, nn::Mat::PIXEL_BGR, side, side,
                                                         static_cast<int>(square.step), 512, 512);
    const cv::Mat scaled = scaledSquare(picture);
    ASSERT_EQ(scaled.size(), cv::Size(512, 512));
    cv::Mat expectedPixels(512, 512, CV_8UC3);
    expected.to_pixels(expectedPixels.data, nn::Mat::PIXEL_BGR);
    EXPECT_EQ(maxDifference(scaled, expectedPixels), 0);
  }

  const cv::Mat thin = randomPicture(20000, 2, 7);
  const test::PeakMemory peak;
  EXPECT_EQ(scaledSquare(thin).size(), cv::Size(512, 512));
  // 16 << 20 is 16 MiB.
  EXPECT_LT(peak.growthBytes(), 16 << 20) << "a 20000 x 20000 square would take 1.2 GB";
}

TEST(SquareImageNet, AnOutputWithoutThreePlanesOrAMissingBlobFails) {
  const auto identity = cpuNet(tools::identityNet(kImageModelBlobs));
  // A layer writes "out" without three planes. The second call names blobs the identity net does
  // not have, so both calls must fail.
  tools::NetWriter twoPlanes;
  twoPlanes.layer("Input", "input", {}, {"input"});
  twoPlanes.layer("Convolution", "mix", {"input"}, {"out"}, {{0, 2}, {1, 1}, {5, 0}, {6, 6}});
  twoPlanes.weights({1, 0, 0, 0, 1, 0});
  const auto narrow = cpuNet(twoPlanes);
  const cv::Mat picture = randomPicture(40, 30, 9);
  cv::Mat result;
  EXPECT_NE(runSquareImageNet(*narrow, picture, &result, 1, true, "input", "out"), 0);
  EXPECT_NE(runSquareImageNet(*identity, picture, &result, 1, false, "in0", "out0"), 0);
}

// A flat grey picture gives a style result with no edges. It fails, and out.png is removed. The
// checkerboard keeps its edges and passes unchanged.
TEST_F(ImageModelsTest, AStyleResultWithoutEdgesIsDeletedAndFails) {
  const fs::path styles = stylePack({{6, tools::identityNet(kStyleModelBlobs)}});
  EXPECT_EQ(run(kStyleModelPack, styles, cv::Mat(300, 400, CV_8UC3, cv::Scalar(128, 128, 128)), nullptr),
            kReplyFailure);
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  cv::Mat result;
  EXPECT_EQ(run(kStyleModelPack, styles, checkerboard(512, 32), &result), kReplySuccess);
  EXPECT_EQ(maxDifference(result, checkerboard(512, 32)), 0);
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The input is named four ways: directly, through ".", through a symlink and through a hard link.
// Every spelling used as the output must fail and leave the input's bytes as they were.
TEST_F(ImageModelsTest, AResultNeverReplacesOrDeletesItsInput) {
  const fs::path image = imagePack(tools::identityNet(kImageModelBlobs));
  const fs::path styles = stylePack({{6, tools::identityNet(kStyleModelBlobs)}});
  // Flat: a style result of it has no edges, and used to take the input with it.
  const fs::path in = input(cv::Mat(200, 300, CV_8UC3, cv::Scalar(90, 120, 150)));
  const std::string original = fileBytes(in);
  fs::create_symlink(in, dir_ / "link.png");
  fs::create_hard_link(in, dir_ / "hard.png");
  const fs::path spellings[] = {in, dir_ / "." / "in.png", dir_ / "link.png", dir_ / "hard.png"};

  // A fresh engine is made per type, and the four spellings run through it.
  for (const int type : {kImageModelPack, kStyleModelPack}) {
    QuoQuorix engine(engineComponents());
    engine.setGpu(nn::chooseGpu());
    engine.init(type, wide(type == kImageModelPack ? image : styles).c_str(), u"");
    for (const fs::path& out : spellings) {
      SCOPED_TRACE("type " + std::to_string(type) + ", result at " + out.string());
      const int code = type == kImageModelPack ? engine.runImageModel(wide(in).c_str(), wide(out).c_str())
                                               : engine.runStyleModel(wide(in).c_str(), 6, wide(out).c_str());
      EXPECT_EQ(code, kReplyFailure);
      EXPECT_TRUE(fileBytes(in) == original) << "the input changed";
    }
  }

  // A flat style result over a file that was there is not taken back: the
  // request did not make that file.
  const fs::path existing = dir_ / "existing.png";
  // The existing file is a checkerboard, so only the flat result of the style run can trigger the
  // cleanup.
  ASSERT_TRUE(cv::imwrite(existing.string(), checkerboard(64, 8)));
  QuoQuorix engine(engineComponents());
  engine.setGpu(nn::chooseGpu());
  engine.init(kStyleModelPack, wide(styles).c_str(), u"");
  EXPECT_EQ(engine.runStyleModel(wide(in).c_str(), 6, wide(existing).c_str()), kReplyFailure);
  EXPECT_TRUE(fs::exists(existing));
}

// Checks which gate stops each request, judged by the return code, by whether stderr is silent and
// by whether an output appears.
TEST_F(ImageModelsTest, GatesFailInTheirOrder) {
  const fs::path image = imagePack(tools::identityNet(kImageModelBlobs));
  const fs::path styles =
      stylePack({{6, tools::identityNet(kStyleModelBlobs)}, {7, tools::identityNet(kStyleModelBlobs)}});
  const fs::path out = dir_ / "out.png";
  const std::u16string missing = wide(dir_ / "missing.png");
  const std::u16string in = wide(input(checkerboard(64, 8)));

  QuoQuorix imageEngine(engineComponents());
  imageEngine.setGpu(nn::chooseGpu());
  imageEngine.init(kImageModelPack, wide(image).c_str(), u"");
  // A type-2 engine asked for a style reads the input first.
  testing::internal::CaptureStderr();
  EXPECT_EQ(imageEngine.runStyleModel(missing.c_str(), 6, wide(out).c_str()), kReplyFailure);
  // ends_with allows earlier stderr output before the imread message.
  EXPECT_TRUE(
      testing::internal::GetCapturedStderr().ends_with("cv::imread " + (dir_ / "missing.png").string() + " failed\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(imageEngine.runStyleModel(in.c_str(), 6, wide(out).c_str()), kReplyFailure);
  // With a readable input the type-2 engine refuses silently and writes nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(out));

  QuoQuorix styleEngine(engineComponents());
  styleEngine.setGpu(nn::chooseGpu());
  styleEngine.init(kStyleModelPack, wide(styles).c_str(), u"");
  EXPECT_EQ(styleEngine.runStyleModel(in.c_str(), 99, wide(out).c_str()), kReplyFailure) << "no such style";
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(styleEngine.runStyleModel(in.c_str(), 7, wide(out).c_str()), kReplySuccess);

  // A pack that is not there, and a "count" that lists no style.
  styleEngine.init(kStyleModelPack, u"/nonexistent/style.pack", u"");
  EXPECT_EQ(styleEngine.runStyleModel(in.c_str(), 6, wide(out).c_str()), kReplyFailure);
  QuoQuorix uncounted(engineComponents());
  const fs::path none = dir_ / "none.pack";
  ASSERT_TRUE(tools::writeStylePack(none, {{6, tools::identityNet(kStyleModelBlobs)}}, true, 0));
  uncounted.init(kStyleModelPack, wide(none).c_str(), u"");
  EXPECT_EQ(uncounted.runStyleModel(in.c_str(), 6, wide(out).c_str()), kReplyFailure);
}

// The first result becomes the reference for the other three runs. 320 x 200 scales its longer
// side to 512, and 200*512/320 = 320.
TEST_F(ImageModelsTest, ScrambledAndPlainPacksOnTheCpuAndOnLavapipeGiveOnePicture) {
  const tools::NetWriter net = tools::realisticNet(kImageModelBlobs, 8);
  const cv::Mat picture = randomPicture(320, 200, 5);
  cv::Mat reference;
  for (bool scrambled : {false, true}) {
    const fs::path pack = imagePack(net, scrambled);
    // -1 gives the CPU run of the test's name; the other value is the chosen lavapipe device.
    for (int gpu : {-1, nn::chooseGpu()}) {
      SCOPED_TRACE(std::string(scrambled ? "scrambled" : "plain") + " on device " + std::to_string(gpu));
      NcnnImageModel model;
      ASSERT_TRUE(model.load(pack, gpu));
      cv::Mat result;
      ASSERT_TRUE(model.run(picture, &result, 2));
      if (reference.empty()) reference = result;
      EXPECT_EQ(result.size(), cv::Size(512, 320));
      // Bytes rounded from the devices' floats, a rounding apart.
      EXPECT_LE(maxDifference(result, reference), 1);
    }
  }
}

}  // namespace
}  // namespace zenko
