// The engine mode as its parent application sees it: the real zenkoserv,
// asked through the protocol client zenkoclient.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/quality/my_brisque.h"
#include "engine/quality/niqe_score.h"
#include "tests/app/zenkoserv_fixture.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/nn/wrapping_shapes.h"
#include "tests/support/float_tolerance.h"
#include "tests/support/scoped_env.h"
#include "tests/support/steady_reply.h"
#include "tools/image_model_fixtures.h"
#include "tools/parent_pipe.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kClientWaitMs;
using test::request;
using test::steadyReply;

class ZenkoservEngineTest : public test::ZenkoservTest {
 protected:
  // A small picture in the working folder.
  std::string writeImage() {
    const fs::path path = dir_ / "work" / "picture.png";
    cv::Mat image(48, 64, CV_8UC3);
    cv::randu(image, 0, 255);
    EXPECT_TRUE(cv::imwrite(path.string(), image));
    return path.string();
  }
};

using test::kErrorReply;
const json kStopped = {{"code", 100}, {"content", nullptr}};

TEST_F(ZenkoservEngineTest, MetricsOnlyEngineAnswersEveryFunction) {
  const std::string image = writeImage();
  const std::vector<json> replies = ask(
      {"--modelid", "7"}, {
                              request(8, {{"pid", getpid()}}),
                              request(15, {{"pid", getpid()}}),
                              request(17, {{"quoalg", 17}, {"imgfile", image}}),
                              request(17, {{"quoalg", 19}, {"imgfile", image}}),
                              request(12, {{"imgfile", image}, {"rstfile", "big.png"}, {"upscale", 2}, {"denoise", 1}}),
                              request(19, {{"imgfile", image}}),
                              request(20, {{"cajpath", "a.caj"}, {"pdfpath", "a.pdf"}}),
                              request(21, json::object()),
                              request(3, nullptr),
                          });
  ASSERT_EQ(replies.size(), 10u);
  EXPECT_EQ(replies[0]["content"]["note"],
            "Don't know whether inference successfully, only trying. Hardware and "
            "memory requirements are high, and not crash indicates success.");
  EXPECT_EQ(replies[1], replies[0]) << "the second register answers from the cache";
  EXPECT_EQ(replies[2]["code"], 100);
  EXPECT_EQ(replies[2]["version"], 5);
  EXPECT_EQ(steadyReply(replies[2]["content"]), (json{{"infer_time", "<time>"}}));
  // Too small for two NIQE blocks: no score, reported as 100.
  EXPECT_EQ(steadyReply(replies[3]),
            (json{{"result", 100}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(steadyReply(replies[4]), (json{{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(replies[5], kErrorReply);
  EXPECT_EQ(steadyReply(replies[6]), (json{{"result", false}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_EQ(steadyReply(replies[7]), (json{{"result", false}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_TRUE(replies[8].is_null());
  EXPECT_EQ(replies[9], kStopped);

  const json& memory = replies[3]["memory"];
  for (const char* key : {"WorkingSetSize", "PeakWorkingSetSize", "PagefileUsage", "PeakPagefileUsage"}) {
    EXPECT_GT(memory[key].get<double>(), 0) << key;
  }
  EXPECT_EQ(memory["version"], "release64");
  EXPECT_EQ(memory["CommandLine"], test::zenkoservPath() + " --modelid 7 --parentserv parent --clientserv own");
  EXPECT_NE(service_->out().find("\tPeakWorkingSetSize: "), std::string::npos);
}

// NIQE works under every engine type: a photo gets the scorer's own value, an
// unreadable file -1 with "result" left at 0.
TEST_F(ZenkoservEngineTest, NiqeScoresAPhotoUnderAnyType) {
  const fs::path photo = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
  ASSERT_TRUE(fs::exists(photo)) << "mate-backgrounds is installed by scripts/install-deps.sh";
  const std::string small = (dir_ / "work" / "small.png").string();
  ASSERT_TRUE(cv::imwrite(small, cv::Mat(50, 50, CV_8UC3, cv::Scalar(90, 120, 150))));
  double expected = 0;
  ASSERT_EQ(computeNiqeScore(photo.c_str(), &expected), 0);
  ASSERT_TRUE(expected > 0 && expected < 100) << expected;

  for (const char* type : {"7", "6"}) {
    const std::vector<json> replies =
        ask({"--modelid", type}, {request(17, {{"quoalg", 17}, {"imgfile", photo.string()}}),
                                  request(17, {{"quoalg", 17}, {"imgfile", small}}),
                                  request(17, {{"quoalg", 17}, {"imgfile", "missing.png"}}), request(3, nullptr)});
    ASSERT_EQ(replies.size(), 5u) << type;
    EXPECT_EQ(replies[1]["code"], 100) << type;
    // The same scorer on the same file; the reply carries its score as a
    // float, one rounding.
    EXPECT_NEAR(replies[1]["result"].get<double>(), expected, test::kFloatRounding * expected) << type;
    EXPECT_TRUE(replies[1].contains("memory")) << type;
    EXPECT_EQ(steadyReply(replies[2]),
              (json{{"result", 100}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}))
        << type;
    EXPECT_EQ(steadyReply(replies[3]),
              (json{{"result", 0}, {"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}))
        << type;
  }
}

TEST_F(ZenkoservEngineTest, ImageModelWithoutVulkanDeviceFailsWithItsMemoryReport) {
  const std::string image = writeImage();
  const std::string missing = std::string("=") + test::kMissingDriver;
  const std::vector<json> replies =
      ask({"--modelid", "2", "--modelfile", "model pack.bin"},
          {request(9, {{"imgfile", image}, {"rstfile", "styled.png"}}), request(3, nullptr)},
          {"VK_ICD_FILENAMES" + missing, "VK_DRIVER_FILES" + missing});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(steadyReply(replies[1]), (json{{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(replies[1]["memory"]["CommandLine"], test::zenkoservPath() +
                                                     " --modelid 2 --modelfile \"model pack.bin\" --parentserv parent "
                                                     "--clientserv own");
  EXPECT_EQ(replies[2], kStopped);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "styled.png"));
}

TEST_F(ZenkoservEngineTest, ConfigurationEngineWithoutItsArchiveFailsEveryJobAndKeepsServing) {
  const std::string image = writeImage();
  const json io = {{"imgfile", image}, {"rstfile", "out.png"}};
  json cugan = io;
  cugan.update({{"upscale", 2}, {"denoise", true}});
  json esrgan = io;
  esrgan.update({{"upscale", 4}, {"model", "realesr-animevideov3"}});
  json style = io;
  style["uniqueid"] = 1;
  const std::vector<json> replies = ask({"--modelid", "9", "--modelfile", "missing.pak"},
                                        {
                                            request(9, io),
                                            request(10, style),
                                            request(12, cugan),
                                            request(14, esrgan),
                                            request(18, {{"quoalg", 35}, {"imgfile", image}, {"refimgfile", image}}),
                                            request(19, {{"imgfile", image}}),
                                            request(20, {{"cajpath", "a.caj"}, {"pdfpath", "a.pdf"}}),
                                            request(3, nullptr),
                                        });
  ASSERT_EQ(replies.size(), 9u);
  for (std::size_t i = 1; i <= 7; ++i) {
    EXPECT_EQ(replies[i]["code"], -1) << replies[i];
    EXPECT_TRUE(replies[i]["infer_time"].is_number()) << replies[i];
  }
  EXPECT_EQ(replies[8], kStopped);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "out.png"));
}

TEST_F(ZenkoservEngineTest, ComparesImagesUnderEveryTypeAndScoresBrisqueWithItsPack) {
  const cv::Mat photo = test::naturePhoto("LadyBird.jpg")(cv::Rect(500, 300, 320, 240)).clone();
  const std::string reference = (dir_ / "work" / "reference.png").string();
  const std::string blurred = (dir_ / "work" / "blurred.png").string();
  const std::string taller = (dir_ / "work" / "taller.png").string();
  cv::Mat blur;
  cv::GaussianBlur(photo, blur, cv::Size(0, 0), 1.5);
  ASSERT_TRUE(cv::imwrite(reference, photo) && cv::imwrite(blurred, blur) &&
              cv::imwrite(taller, cv::Mat(241, 320, CV_8UC3, cv::Scalar::all(128))));
  const auto compare = [](int code, const std::string& a, const std::string& b) {
    return request(17, {{"quoalg", code}, {"imgfile", a}, {"refimgfile", b}});
  };

  const std::vector<json> replies = ask({"--modelid", "7"}, {
                                                                compare(32, reference, reference),
                                                                compare(33, reference, reference),
                                                                compare(34, reference, reference),
                                                                compare(32, reference, blurred),
                                                                compare(33, reference, blurred),
                                                                compare(34, reference, blurred),
                                                                compare(34, reference, taller),
                                                                request(17, {{"quoalg", 16}, {"imgfile", reference}}),
                                                                request(3, nullptr),
                                                            });
  ASSERT_EQ(replies.size(), 10u);
  const double identical[] = {0, 1, 100};
  for (std::size_t i = 0; i < 6; ++i) {
    const json& reply = replies[1 + i];
    EXPECT_EQ(steadyReply(reply),
              (json{{"result", reply["result"]}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}))
        << reply;
    if (i < 3) {
      // Identical images: GMSD 0 and SSIM 1 but for a few roundings of
      // OpenCV's float maps, averaged; PSNR its cap.
      EXPECT_NEAR(reply["result"].get<double>(), identical[i], 1e-5) << reply;
    }
  }
  EXPECT_GT(replies[4]["result"].get<double>(), 0.001) << "GMSD of the blurred copy";
  EXPECT_LT(replies[5]["result"].get<double>(), 0.99) << "SSIM of the blurred copy";
  EXPECT_LT(replies[6]["result"].get<double>(), 60) << "PSNR of the blurred copy";
  EXPECT_EQ(steadyReply(replies[7]),
            (json{{"result", 0}, {"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}))
      << "differing sizes";
  EXPECT_EQ(replies[8]["code"], -1) << "BRISQUE needs its pack";
  EXPECT_EQ(replies[9], kStopped);

  MyBrisque brisque;
  double expected = 0;
  ASSERT_EQ(brisque.loadModel(ZENKO_BRISQUE_PACK), 0);
  ASSERT_EQ(brisque.score(reference.c_str(), &expected), 0);
  const std::vector<json> scored = ask({"--modelid", "6", "--modelfile", ZENKO_BRISQUE_PACK},
                                       {request(17, {{"quoalg", 16}, {"imgfile", reference}}), request(3, nullptr)});
  ASSERT_EQ(scored.size(), 3u);
  EXPECT_EQ(scored[1]["code"], 100) << scored[1];
  // The same scorer on the same file, its score sent as a float.
  EXPECT_NEAR(scored[1]["result"].get<double>(), expected, test::kFloatRounding * std::abs(expected)) << scored[1];
  EXPECT_EQ(scored[2], kStopped);
}

// The image and style models on the lavapipe device.
class ZenkoservImageModelTest : public ZenkoservEngineTest {
 protected:
  void SetUp() override {
    ZenkoservEngineTest::SetUp();
    ASSERT_TRUE(
        tools::writeImageModelPack(dir_ / "work" / "image.pack", tools::identityNet(tools::kImageModelBlobs), true));
    std::vector<tools::StyleFixture> styles;
    for (int id : {6, 7, 8, 9}) styles.push_back({id, tools::identityNet(tools::kStyleModelBlobs)});
    ASSERT_TRUE(tools::writeStylePack(dir_ / "work" / "style.pack", styles, false));
  }

  // zenkoserv inherits these.
  test::ScopedEnv driver_{"VK_ICD_FILENAMES", test::kLavapipeDriver};
  test::ScopedEnv newerDriver_{"VK_DRIVER_FILES", nullptr};
  test::ScopedEnv addedDriver_{"VK_ADD_DRIVER_FILES", nullptr};
};

TEST_F(ZenkoservImageModelTest, ImageModelWritesItsResult) {
  const std::string image = writeImage();
  const std::string result = (dir_ / "work" / "result.png").string();
  const std::vector<json> replies = ask({"--modelid", "2", "--modelfile", "image.pack"},
                                        {request(9, {{"imgfile", image}, {"rstfile", result}}), request(3, nullptr)});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(steadyReply(replies[1]), (json{{"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  // The 64 x 48 picture at the network's 512 scale.
  EXPECT_EQ(cv::imread(result).size(), cv::Size(512, 384));
}

// A pack whose network reshapes four values to 34724 x 27905 x 49477 x
// 384773 (2^64 + 4: the product wraps to the input's count in 64 bits) and
// walks every channel of that: each request fails and the service goes on.
TEST_F(ZenkoservImageModelTest, AShapeThatWrapsFailsTheRequestAndTheServiceGoesOn) {
  ASSERT_TRUE(tools::writeImageModelPack(dir_ / "work" / "wrapping.pack",
                                         test::reshape_then_prelu(34724, 27905, 49477, 384773), false));
  const std::string image = writeImage();
  const json job = {{"imgfile", image}, {"rstfile", (dir_ / "work" / "result.png").string()}};
  const std::vector<json> replies =
      ask({"--modelid", "2", "--modelfile", "wrapping.pack"}, {request(9, job), request(9, job), request(3, nullptr)});
  ASSERT_EQ(replies.size(), 4u);
  for (std::size_t i : {1, 2}) {
    EXPECT_EQ(steadyReply(replies[i]), (json{{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  }
  EXPECT_EQ(replies[3], kStopped);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "result.png"));
  EXPECT_NE(service_->err().find("(Reshape) failed"), std::string::npos) << service_->err();
}

TEST_F(ZenkoservImageModelTest, StyleModelsRunByStyleIdAndABadOutputNameIsAnError) {
  const std::string image = writeImage();
  const auto style = [&](int id, const std::string& out) {
    return request(10, {{"imgfile", image}, {"rstfile", (dir_ / "work" / out).string()}, {"uniqueid", id}});
  };
  const std::vector<json> replies = ask(
      {"--modelid", "3", "--modelfile", "style.pack"},
      {style(6, "six.png"), style(99, "none.png"), style(7, "seven.abc"), style(9, "nine.png"), request(3, nullptr)});
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(steadyReply(replies[1]), (json{{"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(steadyReply(replies[2]), (json{{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  json writeError = kErrorReply;
  writeError.update({{"infer_time", "<time>"}, {"memory", "<memory>"}});
  EXPECT_EQ(steadyReply(replies[3]), writeError) << "no image format is named .abc";
  EXPECT_EQ(replies[4]["code"], 100);
  EXPECT_EQ(replies[5], kStopped);
  EXPECT_EQ(cv::imread((dir_ / "work" / "six.png").string()).size(), cv::Size(512, 384));
  EXPECT_FALSE(fs::exists(dir_ / "work" / "none.png"));
}

TEST_F(ZenkoservImageModelTest, ConsoleRunsTheModelsOfItsType) {
  enableTestSwitch();
  const std::string image = writeImage();
  const struct {
    const char* type;
    const char* pack;
    json summary;
    std::vector<std::string> outputs;
  } cases[] = {
      {"2", "image.pack", {{"code", 100}, {"imgfile", image}, {"rstfile", image + ".face.png"}}, {".face.png"}},
      {"3",
       "style.pack",
       {{"code1", 100}, {"code2", 100}, {"code3", 100}, {"code4", 100}, {"imgfile", image}},
       {".anime1xhc.png", ".anime2xts.png", ".anime3gqj.png", ".anime4jm.png"}},
  };
  for (const auto& c : cases) {
    auto service = serve({"--modelid", c.type, "--modelfile", c.pack});
    service->writeInput(image + "\nexit\n");
    EXPECT_EQ(service->waitExit(kClientWaitMs), 0) << service->err();
    const std::string out = service->out();
    const std::size_t start = out.find("startQuorix\n" + image + "\n");
    ASSERT_NE(start, std::string::npos) << out;
    const std::size_t summaryLine = out.find('{', start);
    ASSERT_NE(summaryLine, std::string::npos) << out;
    EXPECT_EQ(json::parse(out.substr(summaryLine, out.find('\n', summaryLine) - summaryLine)), c.summary);
    for (const std::string& suffix : c.outputs) {
      EXPECT_EQ(cv::imread(image + suffix).size(), cv::Size(512, 384)) << suffix;
    }
  }
}

}  // namespace
}  // namespace zenko
