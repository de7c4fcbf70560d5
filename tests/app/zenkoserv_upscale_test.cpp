// Super-resolution as the parent application asks for it: the real
// zenkoserv with a fixture pack on the lavapipe device, asked through
// zenkoclient.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "modelpack/model_pack_reader.h"
#include "nn/mat.h"
#include "superres/realesrgan/real_esrgan.h"
#include "tests/app/zenkoserv_fixture.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/superres/driver_fixture.h"
#include "tests/superres/realcugan/cugan_test_support.h"
#include "tests/superres/test_images.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/steady_reply.h"
#include "tools/esrgan_fixtures.h"
#include "tools/upscaler_fixtures.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::request;
using test::steadyReply;

// Replies are compared after steadyReply, so the timing and memory fields must come out as these
// placeholders for the equality to hold.
const json kDone = {{"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
const json kFailed = {{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
// A stop reply is compared as it stands: code 100 with a null content and no timing.
const json kStopped = {{"code", 100}, {"content", nullptr}};

// A JPEG's baseline frame marker, and the sides 32000 x 32000 as its frame
// header writes them (height, then width).
const unsigned char kFrameMarker[] = {0xFF, 0xC0};
const unsigned char k32000Squared[] = {0x7D, 0x00, 0x7D, 0x00};

// The three ScopedEnv members point VK_ICD_FILENAMES at the lavapipe driver and set the two other
// driver variables to nullptr. The zenkoserv that the test starts inherits this environment.
class ZenkoservUpscaleTest : public test::ZenkoservTest {
 protected:
  // A random picture in the working folder, as the service will decode it.
  cv::Mat picture(const fs::path& path) {
    EXPECT_TRUE(cv::imwrite(path.string(), test::randomImage(9, 7, 3)));
    // The test compares against the image as read back, not the random source. For a.jpg and
    // a.webp this is what the service decodes, which can differ from the pixels that were written.
    return cv::imread(path.string(), cv::IMREAD_COLOR);
  }
  // IMREAD_UNCHANGED keeps the output's channels and depth as they were written, so
  // test::identical also compares them.
  cv::Mat result(const std::string& name) { return cv::imread((dir_ / "work" / name).string(), cv::IMREAD_UNCHANGED); }

  // zenkoserv inherits these.
  test::ScopedEnv driver_{"VK_ICD_FILENAMES", test::kLavapipeDriver};
  test::ScopedEnv newerDriver_{"VK_DRIVER_FILES", nullptr};
  test::ScopedEnv addedDriver_{"VK_ADD_DRIVER_FILES", nullptr};
};

TEST_F(ZenkoservUpscaleTest, RealCuganRunsTheNetworkOfEachRequest) {
  test::writeCuganDriverPack(dir_ / "work" / "cugan.pack");
  const fs::path work = dir_ / "work";
  const cv::Mat image = picture(work / "in.png");
  fs::create_directories(work / "folder in");
  fs::create_directories(work / "folder out");
  const cv::Mat listed = picture(work / "folder in" / "a.jpg");
  // Each call builds one function-12 request with the input and output under work and the given
  // scale and denoise flag.
  const auto cugan = [&](const std::string& in, const std::string& out, int scale, bool denoise) {
    return request(12, {{"imgfile", (work / in).string()},
                        {"rstfile", (work / out).string()},
                        {"upscale", scale},
                        {"denoise", denoise}});
  };
  // Reply i answers request i, counting from 1, and reply 7 answers the stop, so eight replies are
  // expected in all.
  const std::vector<json> replies =
      ask({"--modelid", "4", "--modelfile", "cugan.pack"}, {
                                                               cugan("in.png", "x2.png", 2, false),
                                                               cugan("in.png", "denoised.png", 2, true),
                                                               cugan("in.png", "x3.png", 3, false),
                                                               cugan("in.png", "x4.png", 4, false),
                                                               cugan("folder in", "folder out", 2, false),
                                                               cugan("missing.png", "none.png", 2, false),
                                                               request(3, nullptr),
                                                           });
  ASSERT_EQ(replies.size(), 8u);
  // Scales 2 and 3, denoise, and folder mode succeed. Scale 4 (reply 4) and the missing input
  // (reply 6) fail.
  for (int i : {1, 2, 3, 5}) EXPECT_EQ(steadyReply(replies[i]), kDone) << i;
  for (int i : {4, 6}) EXPECT_EQ(steadyReply(replies[i]), kFailed) << i;
  EXPECT_EQ(replies[7], kStopped);

  EXPECT_TRUE(test::identical(result("x2.png"), test::enlarged(image, 2)));
  // With denoise on, the expected output differs from the plain x2 result only by
  // test::kCuganOffsets.
  EXPECT_TRUE(test::identical(result("denoised.png"), test::enlarged(image, 2, test::kCuganOffsets)));
  EXPECT_TRUE(test::identical(result("x3.png"), test::enlarged(image, 3)));
  // In folder mode the a.jpg input is written into the output folder as a.png.
  EXPECT_TRUE(test::identical(result("folder out/a.png"), test::enlarged(listed, 2)));
  EXPECT_FALSE(fs::exists(work / "x4.png"));
  EXPECT_FALSE(fs::exists(work / "none.png"));
  // The refused scale is silent; the missing input is the loader's to report.
  EXPECT_EQ(service_->err(), "decode image " + (work / "missing.png").string() + " failed\n");
}

TEST_F(ZenkoservUpscaleTest, RealCuganAveragesTheGapsOfAnImageLargerThanItsTile) {
  // Above lavapipe's automatic tile of 400, a request runs sync-gap mode 3;
  // the network adds its gap means to every pixel.
  const fs::path work = dir_ / "work";
  // The pack written here makes each tile's output depend on its gap means, so the sync-gap mode
  // changes the pixels.
  ASSERT_TRUE(tools::writeCuganGapPack(work / "gaps.pack", 0.5f));
  // Two dark tones: each tile's own gaps differ from the means, nothing clips.
  cv::Mat image(500, 900, CV_8UC3, cv::Scalar(20, 30, 25));
  // The left 450 of the 900 columns get a second tone, so tiles on either side of the edge have
  // different gaps.
  image(cv::Rect(0, 0, 450, 500)).setTo(cv::Scalar(100, 90, 110));
  ASSERT_TRUE(cv::imwrite((work / "in.png").string(), image));
  const std::vector<json> replies =
      ask({"--modelid", "4", "--modelfile", "gaps.pack"}, {request(12, {{"imgfile", (work / "in.png").string()},
                                                                        {"rstfile", (work / "x2.png").string()},
                                                                        {"upscale", 2},
                                                                        {"denoise", false}}),
                                                           request(3, nullptr)});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(steadyReply(replies[1]), kDone);
  EXPECT_EQ(replies[2], kStopped);

  test::RunnerSpec spec;
  spec.device = test::Device::Cpu;
  // A CPU runner on the same pack produces the reference, first with its default sync-gap and then
  // with syncgap 3.
  auto cpu = test::makeRunner(work / "gaps.pack", 2, 18, spec);
  ASSERT_NE(cpu, nullptr);
  const cv::Mat own_gaps = test::upscale(*cpu, image, 2);
  cpu->syncgap = 3;
  const cv::Mat want = test::upscale(*cpu, image, 2);
  const cv::Mat got = result("x2.png");
  ASSERT_EQ(got.type(), want.type());
  ASSERT_EQ(got.size(), want.size());
  // NORM_INF is the largest difference at any one element; up to 1 is allowed between the
  // service's device result and the CPU reference.
  EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1);
  // If the default mode and mode 3 matched within 1, the first check could not show that mode 3
  // ran.
  EXPECT_GT(cv::norm(own_gaps, want, cv::NORM_INF), 1) << "the means must show";
}

TEST_F(ZenkoservUpscaleTest, RealEsrganRunsTheNetworkOfEachRequest) {
  const fs::path work = dir_ / "work";
  // The pack is built from tools::esrganModelTable, and requests choose its networks by model
  // name.
  ASSERT_TRUE(tools::writeStylePack(work / "esrgan.pack", tools::esrganModelTable(), false));
  const cv::Mat image = picture(work / "in.png");
  fs::create_directories(work / "folder in");
  fs::create_directories(work / "folder out");
  const cv::Mat listed = picture(work / "folder in" / "a.webp");
  const auto esrgan = [&](const std::string& in, const std::string& out, int scale, const std::string& model) {
    return request(
        14,
        {{"imgfile", (work / in).string()}, {"rstfile", (work / out).string()}, {"upscale", scale}, {"model", model}});
  };
  // The requests are a scale-4 run with each model name, a refused scale of 5, a folder at scale
  // 2, and the stop. That gives replies 1 to 5 after the first.
  const std::vector<json> replies = ask({"--modelid", "5", "--modelfile", "esrgan.pack"},
                                        {
                                            esrgan("in.png", "anime.png", 4, "realesr-animevideov3"),
                                            esrgan("in.png", "x4plus.png", 4, "realesrgan-x4plus"),
                                            esrgan("in.png", "x5.png", 5, "realesr-animevideov3"),
                                            esrgan("folder in", "folder out", 2, "realesr-animevideov3"),
                                            request(3, nullptr),
                                        });
  ASSERT_EQ(replies.size(), 6u);
  for (int i : {1, 2, 4}) EXPECT_EQ(steadyReply(replies[i]), kDone) << i;
  EXPECT_EQ(steadyReply(replies[3]), kFailed);
  EXPECT_EQ(replies[5], kStopped);

  EXPECT_TRUE(test::identical(result("anime.png"), test::enlarged(image, 4)));
  // The two model names produce different outputs: realesrgan-x4plus adds test::kEsrganOffsets and
  // realesr-animevideov3 does not.
  EXPECT_TRUE(test::identical(result("x4plus.png"), test::enlarged(image, 4, test::kEsrganOffsets)));
  EXPECT_TRUE(test::identical(result("folder out/a.png"), test::enlarged(listed, 2)));
  // The refused scale leaves no output file.
  EXPECT_FALSE(fs::exists(work / "x5.png"));
}

// Inputs no parent application should send fail their own request at once,
// within the image bounds, and the next picture is upscaled as ever.
TEST_F(ZenkoservUpscaleTest, HostileInputsFailTheirRequestAndTheServiceGoesOn) {
  const fs::path work = dir_ / "work";
  test::writeCuganDriverPack(work / "cugan.pack");
  ASSERT_TRUE(tools::writeStylePack(work / "esrgan.pack", tools::esrganModelTable(), false));
  const cv::Mat image = picture(work / "in.png");
  // A picture in a sparse file of 64 GiB, which holds no disk blocks.
  picture(work / "sparse.png");
  // 64 << 30 is 68719476736 bytes, or 64 GiB. resize_file only extends the length, so the file's
  // data beyond the picture is never written.
  fs::resize_file(work / "sparse.png", std::uintmax_t(64) << 30);
  // A real JPEG whose frame header declares 32000 x 32000.
  std::vector<unsigned char> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", test::randomImage(16, 16, 3), jpeg));
  // The search finds the first FF C0 marker in the encoded bytes. The test stops if the encoder
  // wrote none.
  const auto frame = std::search(jpeg.begin(), jpeg.end(), std::begin(kFrameMarker), std::end(kFrameMarker));
  ASSERT_NE(frame, jpeg.end());
  // Under the JPEG layout, the marker's 2 bytes, the 2-byte segment length and the 1-byte sample
  // precision come before height and width. That puts the sides at frame + 5 through frame + 8.
  std::copy(std::begin(k32000Squared), std::end(k32000Squared), frame + 5);
  test::writeFile(work / "huge.jpg", std::string(jpeg.begin(), jpeg.end()));
  std::vector<fs::path> inputs = {work / "sparse.png", work / "huge.jpg"};
  for (const test::HostileFile& hostile : test::makeHostileFiles(work, "in.png")) {
    // The folder case is skipped because a folder input switches the request to folder mode
    // instead of failing it.
    if (hostile.kind != "folder") inputs.push_back(hostile.path);  // a folder is folder mode's input
  }

  const struct {
    const char* type;
    const char* pack;
    int func;
    json options;
  } upscalers[] = {
      {"4", "cugan.pack", 12, {{"denoise", false}}},
      {"5", "esrgan.pack", 14, {{"model", "realesr-animevideov3"}}},
  };
  for (const auto& u : upscalers) {
    SCOPED_TRACE(std::string("type ") + u.type);
    // Each upscaler gets its own service, started here and stopped at the end of its loop. call
    // sends one request and returns its reply.
    start({"--modelid", u.type, "--modelfile", u.pack});
    const auto upscale = [&](const fs::path& in, const std::string& out) {
      json data = u.options;
      // update adds the file fields and scale 2 onto the upscaler's own options; every bad input
      // shares the output name out.png.
      data.update({{"imgfile", in.string()}, {"rstfile", (work / out).string()}, {"upscale", 2}});
      return call(u.func, data);
    };
    for (const fs::path& in : inputs) {
      const json reply = upscale(in, "out.png");
      EXPECT_EQ(steadyReply(reply), kFailed) << in;
      // The reported peak working set has to stay below 512 for each bad input. This shows the
      // declared 32000 x 32000 and 64 GiB sizes were never allocated.
      EXPECT_LT(reply["memory"]["PeakWorkingSetSize"].get<double>(), 512) << in;
    }
    // No failed request may leave out.png behind.
    EXPECT_FALSE(fs::exists(work / "out.png"));
    // After all the failures, the same service still upscales in.png, and the result matches the
    // x2 expectation.
    EXPECT_EQ(steadyReply(upscale(work / "in.png", std::string("x2-") + u.type + ".png")), kDone);
    EXPECT_TRUE(test::identical(result(std::string("x2-") + u.type + ".png"), test::enlarged(image, 2)));
    stop();
  }
}

// lavapipe alone is a software rasteriser: the request runs on the CPU
// backend. A network of random weights tells the two apart, since the
// device rounds its 16-bit storage.
TEST_F(ZenkoservUpscaleTest, RealEsrganRunsOnTheCpuWhereTheOnlyDeviceIsASoftwareRasteriser) {
  const fs::path work = dir_ / "work";
  // The pack holds only esrganMixingNet under index 34, so the realesrgan-x4plus request must run
  // that network.
  ASSERT_TRUE(tools::writeStylePack(work / "mixing.pack", {{34, tools::esrganMixingNet()}}, false));
  // The image is 150 rows by 70 columns, so the scale-4 output is 600 by 280.
  const cv::Mat image = test::randomImage(150, 70, 3);
  ASSERT_TRUE(cv::imwrite((work / "in.png").string(), image));
  const std::vector<json> replies =
      ask({"--modelid", "5", "--modelfile", "mixing.pack"}, {request(14, {{"imgfile", (work / "in.png").string()},
                                                                          {"rstfile", (work / "x4.png").string()},
                                                                          {"upscale", 4},
                                                                          {"model", "realesrgan-x4plus"}}),
                                                             request(3, nullptr)});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(steadyReply(replies[1]), kDone);

  // This lambda runs RealEsrgan directly on the pack, bypassing the service, with the given gpuid
  // and tile size. It wraps the cv::Mat buffers as 3-channel nn::Mats of 3-byte elements.
  const auto upscaled = [&](int gpuid, int tilesize) {
    ModelPackReader reader;
    EXPECT_TRUE(reader.open(work / "mixing.pack"));
    RealEsrgan runner(gpuid, false, 2);
    EXPECT_EQ(runner.load(reader, 34), 0);
    runner.scale = 4;
    runner.tilesize = tilesize;
    cv::Mat in = image.clone(), out(image.rows * 4, image.cols * 4, CV_8UC3);
    nn::Mat in_mat(in.cols, in.rows, in.data, 3u, 3), out_mat(out.cols, out.rows, out.data, 3u, 3);
    // Stderr is captured and thrown away during the run, so the runner's messages do not reach the
    // test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.process(in_mat, out_mat), 0);
    testing::internal::GetCapturedStderr();
    return out;
  };
  // The CPU's automatic tile is 200, lavapipe's 100.
  const cv::Mat cpu = upscaled(-1, 200), device = upscaled(0, 100);
  // The service's file must equal the CPU run, and the CPU and lavapipe runs must differ. Together
  // these show the service did not run the request on the device.
  EXPECT_TRUE(test::identical(result("x4.png"), cpu));
  EXPECT_FALSE(test::identical(cpu, device)) << "the test cannot tell the devices apart";
}

}  // namespace
}  // namespace zenko
