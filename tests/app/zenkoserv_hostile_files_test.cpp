// The engine mode given files no parent application should send: paths
// where something other than a regular file sits, paths cut by a NUL, and
// pictures whose headers declare more than the image bounds. Each request
// is answered at once, within the bounds, and the service goes on.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/app/zenkoserv_fixture.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/steady_reply.h"
#include "tools/image_model_fixtures.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::steadyReply;

const json kFailed = {{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
const json kDone = {{"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
const json kNotScored = {{"result", 0}, {"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}};

// The most the service may have held at any time, in MiB: its own start
// (the lavapipe device included) and small pictures, nowhere near the
// gigabytes one of the huge pictures below would take decoded.
constexpr double kPeakMiB = 512;

std::string encoded(const char* extension, const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return {bytes.begin(), bytes.end()};
}

// `value` as 4 bytes, least significant first.
std::string le32(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

class ZenkoservHostileFilesTest : public test::ZenkoservTest {
 protected:
  void SetUp() override {
    ZenkoservTest::SetUp();
    ASSERT_TRUE(tools::writeImageModelPack(work_ / "image.pack", tools::identityNet(tools::kImageModelBlobs), true));
    ASSERT_TRUE(tools::writeStylePack(work_ / "style.pack", {{6, tools::identityNet(tools::kStyleModelBlobs)}}, false));
    cv::Mat noise(48, 64, CV_8UC3);
    cv::randu(noise, 0, 255);
    ASSERT_TRUE(cv::imwrite(picture_, noise));
  }

  double peakMiB(const json& reply) { return reply["memory"]["PeakWorkingSetSize"].get<double>(); }

  const fs::path work_ = dir_ / "work";
  const std::string picture_ = (work_ / "picture.png").string();
  // zenkoserv inherits these: the image and style models need the device.
  test::ScopedEnv driver_{"VK_ICD_FILENAMES", test::kLavapipeDriver};
  test::ScopedEnv newerDriver_{"VK_DRIVER_FILES", nullptr};
  test::ScopedEnv addedDriver_{"VK_ADD_DRIVER_FILES", nullptr};
};

TEST_F(ZenkoservHostileFilesTest, EveryPathAJobReadsRefusesWhatIsNoRegularFileAtOnce) {
  const std::vector<test::HostileFile> inputs = test::makeHostileFiles(work_, "in.png");
  // Image and style models: the input, and the result's place.
  for (const auto& [type, func] : {std::pair{"2", 9}, std::pair{"3", 10}}) {
    SCOPED_TRACE(std::string("type ") + type);
    start({"--modelid", type, "--modelfile", std::string(type) == "2" ? "image.pack" : "style.pack"});
    const auto job = [&](const fs::path& in, const fs::path& out) {
      return steadyReply(call(func, {{"imgfile", in.string()}, {"rstfile", out.string()}, {"uniqueid", 6}}));
    };
    for (const test::HostileFile& input : inputs) {
      EXPECT_EQ(job(input.path, work_ / "out.png"), kFailed) << input.kind;
    }
    EXPECT_FALSE(fs::exists(work_ / "out.png"));
    // A result replaces the FIFO or link at its place, never opening it; a
    // folder there stays and fails the job.
    for (const test::HostileFile& output : test::makeHostileFiles(work_, "out" + std::string(type) + ".png")) {
      const bool folder = output.kind == "folder";
      EXPECT_EQ(job(picture_, output.path), folder ? kFailed : kDone) << output.kind;
      EXPECT_EQ(fs::is_regular_file(fs::symlink_status(output.path)), !folder) << output.kind;
    }
    // A NUL cuts the path short for every narrow call: no file is named.
    EXPECT_EQ(job(picture_ + std::string("\0.exe", 5), work_ / "out.png"), kFailed);
    EXPECT_EQ(job(picture_, (work_ / "cut.png").string() + std::string("\0.exe", 5)), kFailed);
    EXPECT_FALSE(fs::exists(work_ / "cut.png"));
    EXPECT_EQ(job(picture_, work_ / "out.png"), kDone) << "the service goes on";
    stop();
    fs::remove(work_ / "out.png");
  }

  // Quality scores of every code that reads files, on either side.
  start({"--modelid", "6", "--modelfile", ZENKO_BRISQUE_PACK});
  for (const test::HostileFile& input : inputs) {
    for (int code : {16, 17}) {
      EXPECT_EQ(steadyReply(call(17, {{"quoalg", code}, {"imgfile", input.path.string()}})), kNotScored)
          << code << " " << input.kind;
    }
    for (int code : {32, 33, 34}) {
      for (const auto& [image, reference] :
           {std::pair{input.path.string(), picture_}, std::pair{picture_, input.path.string()}}) {
        EXPECT_EQ(steadyReply(call(18, {{"quoalg", code}, {"imgfile", image}, {"refimgfile", reference}})), kNotScored)
            << code << " " << input.kind;
      }
    }
  }
  EXPECT_EQ(steadyReply(call(17, {{"quoalg", 17}, {"imgfile", picture_ + std::string("\0.png", 5)}})), kNotScored);
  EXPECT_EQ(call(18, {{"quoalg", 33}, {"imgfile", picture_}, {"refimgfile", picture_}})["result"], 1);
  stop();
}

TEST_F(ZenkoservHostileFilesTest, AModelFileThatIsNoRegularFileLetsEveryModeStart) {
  for (const test::HostileFile& model : test::makeHostileFiles(work_, "model.pack")) {
    for (const char* mode : {"1", "2", "6"}) {
      SCOPED_TRACE(model.kind + " in mode " + mode);
      start({"--modelid", mode, "--modelfile", model.path.string()});
      if (std::string(mode) == "2") {
        EXPECT_EQ(steadyReply(call(9, {{"imgfile", picture_}, {"rstfile", (work_ / "out.png").string()}})), kFailed);
      }
      stop();
    }
  }
}

TEST_F(ZenkoservHostileFilesTest, PicturesPastThePixelBoundAreRefusedBeforeDecoding) {
  // A real JPEG whose frame header declares 32000 x 32000: 3 GB decoded.
  std::string jpeg = encoded(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 90, 200)));
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  jpeg.replace(frame + 5, 4, std::string("\x7d\x00\x7d\x00", 4));
  const std::string huge = (work_ / "huge.jpg").string();
  test::writeFile(huge, jpeg);
  // A BMP of height INT_MIN, which the decoder throws on.
  std::string bmp = encoded(".bmp", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)));
  bmp.replace(22, 4, le32(static_cast<std::uint32_t>(INT_MIN)));
  const std::string tall = (work_ / "int-min.bmp").string();
  test::writeFile(tall, bmp);
  // 40000 x 2 pixels: small, but its square is 40000 x 40000.
  cv::Mat thinPixels(2, 40000, CV_8UC3);
  cv::randu(thinPixels, 0, 255);
  const std::string thin = (work_ / "thin.png").string();
  ASSERT_TRUE(cv::imwrite(thin, thinPixels));

  start({"--modelid", "6", "--modelfile", ZENKO_BRISQUE_PACK});
  for (const std::string& image : {huge, tall}) {
    for (int code : {16, 17}) {
      EXPECT_EQ(steadyReply(call(17, {{"quoalg", code}, {"imgfile", image}})), kNotScored) << code << " " << image;
    }
    const json compared = call(18, {{"quoalg", 34}, {"imgfile", image}, {"refimgfile", image}});
    EXPECT_EQ(steadyReply(compared), kNotScored) << image;
    EXPECT_LT(peakMiB(compared), kPeakMiB) << image;
  }
  stop();

  start({"--modelid", "2", "--modelfile", "image.pack"});
  EXPECT_EQ(steadyReply(call(9, {{"imgfile", huge}, {"rstfile", (work_ / "huge-out.png").string()}})), kFailed);
  // The thin picture fills a sliver of the network's square, which rounds
  // to no row at all: nothing to write, and nothing large made on the way.
  const json thinReply = call(9, {{"imgfile", thin}, {"rstfile", (work_ / "thin-out.png").string()}});
  EXPECT_EQ(steadyReply(thinReply), kFailed);
  EXPECT_LT(peakMiB(thinReply), kPeakMiB);
  stop();
}

}  // namespace
}  // namespace zenko
