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

#include "engine/quality/niqe_score.h"
#include "tests/app/zenkoserv_fixture.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::steadyReply;
using test::request;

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

const json kError = {{"code", -1}, {"error", {{"msg", "runProcess C++ exception"}}}};
const json kStopped = {{"code", 100}, {"content", nullptr}};

TEST_F(ZenkoservEngineTest, MetricsOnlyEngineAnswersEveryFunction) {
  const std::string image = writeImage();
  const std::vector<json> replies =
      ask({"--modelid", "7"},
          {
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
  EXPECT_EQ(replies[0]["content"]["note"], "Don't know whether inference successfully, only trying. Hardware and "
                                           "memory requirements are high, and not crash indicates success.");
  EXPECT_EQ(replies[1], replies[0]) << "the second register answers from the cache";
  EXPECT_EQ(replies[2]["code"], 100);
  EXPECT_EQ(replies[2]["version"], 5);
  EXPECT_EQ(steadyReply(replies[2]["content"]), (json{{"infer_time", "<time>"}}));
  // Too small for two NIQE blocks: no score, reported as 100.
  EXPECT_EQ(steadyReply(replies[3]), (json{{"result", 100}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(steadyReply(replies[4]), (json{{"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}));
  EXPECT_EQ(replies[5], kError);
  EXPECT_EQ(steadyReply(replies[6]), (json{{"result", false}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_EQ(steadyReply(replies[7]), (json{{"result", false}, {"code", -1}, {"infer_time", "<time>"}}));
  EXPECT_TRUE(replies[8].is_null());
  EXPECT_EQ(replies[9], kStopped);

  const json& memory = replies[3]["memory"];
  for (const char* key : {"WorkingSetSize", "PeakWorkingSetSize", "PagefileUsage", "PeakPagefileUsage"}) {
    EXPECT_GT(memory[key].get<double>(), 0) << key;
  }
  EXPECT_EQ(memory["version"], "release64");
  EXPECT_EQ(memory["CommandLine"],
            test::zenkoservPath() + " --modelid 7 --parentserv parent --clientserv own");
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
    const std::vector<json> replies = ask({"--modelid", type},
                                          {request(17, {{"quoalg", 17}, {"imgfile", photo.string()}}),
                                           request(17, {{"quoalg", 17}, {"imgfile", small}}),
                                           request(17, {{"quoalg", 17}, {"imgfile", "missing.png"}}),
                                           request(3, nullptr)});
    ASSERT_EQ(replies.size(), 5u) << type;
    EXPECT_EQ(replies[1]["code"], 100) << type;
    EXPECT_NEAR(replies[1]["result"].get<double>(), expected, 1e-4 * expected) << type;
    EXPECT_TRUE(replies[1].contains("memory")) << type;
    EXPECT_EQ(steadyReply(replies[2]), (json{{"result", 100}, {"code", 100}, {"infer_time", "<time>"}, {"memory", "<memory>"}}))
        << type;
    EXPECT_EQ(steadyReply(replies[3]), (json{{"result", 0}, {"code", -1}, {"infer_time", "<time>"}, {"memory", "<memory>"}}))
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
                                            request(17, {{"quoalg", 33}, {"imgfile", image}, {"refimgfile", image}}),
                                            request(18, {{"quoalg", 35}, {"imgfile", image}, {"refimgfile", image}}),
                                            request(19, {{"imgfile", image}}),
                                            request(20, {{"cajpath", "a.caj"}, {"pdfpath", "a.pdf"}}),
                                            request(3, nullptr),
                                        });
  ASSERT_EQ(replies.size(), 10u);
  for (std::size_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(replies[i]["code"], -1) << replies[i];
    EXPECT_TRUE(replies[i]["infer_time"].is_number()) << replies[i];
  }
  EXPECT_EQ(replies[9], kStopped);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "out.png"));
}

}  // namespace
}  // namespace zenko
