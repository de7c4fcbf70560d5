// zenkoserv in image-feature mode (--modelid 1) over our own feature pack,
// driven as its parent application and its console user drive it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host/ipc/client_lock.h"
#include "host/platform/names.h"
#include "host/platform/shared_memory.h"
#include "tests/app/zenkoserv_fixture.h"
#include "tests/engine/imghash/img_hash_pack.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/scoped_env.h"
#include "tools/parent_pipe.h"
#include "tools/service_client.h"
#include "tools/share_memory_write.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kExitWaitMs;
using test::kStopReply;

using test::kErrorReply;

// A 64 x 64 RGB picture: a colour ramp with a dark square.
cv::Mat picture() {
  // Each channel stays within 0..255 without saturating: at x = y = 63 the first two are 4 * 63 =
  // 252 and the third is 255 - 126 - 126 = 3.
  cv::Mat rgb(64, 64, CV_8UC3);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(4 * x, 4 * y, 255 - 2 * x - 2 * y);
  }
  // A filled block over columns 20 to 35 and rows 24 to 35; its three equal values make it the
  // same in RGB and BGR order.
  cv::rectangle(rgb, cv::Rect(20, 24, 16, 12), cv::Scalar(10, 10, 10), cv::FILLED);
  return rgb;
}

// A network too large to be quick: 512 x 512 through a 64-channel 3 x 3
// convolution and eight 64-channel 5 x 5 ones (not the fast 3 x 3 path:
// the feature must still be running well after the test's head start on a
// quick processor), then 1024 values.
tools::NetWriter slowNet() {
  tools::NetWriter net;
  // The input is 512 x 512 with 3 channels, the size the slow test's index declares too.
  net.layer("Input", "input", {}, {"input"}, {{0, 512}, {1, 512}, {2, 3}});
  // Each layer's weight vector is written right after it, with as many values as the layer
  // declares: here 64 * 3 * 9 = 1728.
  net.layer("Convolution", "c0", {"input"}, {"c0"}, {{0, 64}, {1, 3}, {4, 1}, {5, 0}, {6, 64 * 3 * 9}});
  net.weights(std::vector<float>(64 * 3 * 9, 0.01f));
  // `last` chains each convolution to the previous one's output, c0 through c8.
  std::string last = "c0";
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "c" + std::to_string(i);
    // 64 * 64 * 25 = 102400 weights per layer, so the eight layers hold 819200 of the net's
    // values.
    net.layer("Convolution", name, {last}, {name}, {{0, 64}, {1, 5}, {4, 2}, {5, 0}, {6, 64 * 64 * 25}});
    net.weights(std::vector<float>(64 * 64 * 25, 0.001f));
    last = name;
  }
  net.layer("Pooling", "pool", {last}, {"pool"}, {{0, 1}, {4, 1}});
  // The final layer has 1024 outputs and 64 * 1024 = 65536 weights, all 0.5, and writes the blob
  // named "output" that the slow pack's index points to.
  net.layer("InnerProduct", "out", {"pool"}, {"output"}, {{0, 1024}, {1, 0}, {2, 64 * 1024}});
  net.weights(std::vector<float>(64 * 1024, 0.5f));
  return net;
}

// Each test runs with this process holding the client lock and removes every shared block it made,
// whatever the outcome.
class ZenkoservImgHashTest : public test::ZenkoservTest {
 protected:
  void SetUp() override {
    ZenkoservTest::SetUp();
    // ASSERT ends the test at once if the lock can't be taken for this process's pid.
    ASSERT_TRUE(lock_.acquire(getpid(), nullptr));
  }

  ~ZenkoservImgHashTest() override {
    // The destructor also runs after a failed ASSERT, so blocks made by share() or by hand don't
    // outlive the test.
    for (const std::string& id : blocks_) SharedMemoryBlock::remove(names::kShareMemoryPrefix + id);
  }

  // The mode over `pack` with its pipes, connected; the test's process is its
  // registered client.
  std::unique_ptr<test::ChildProcess> serveImgHash(tools::ServiceClient& client, const fs::path& pack,
                                                   tools::ParentPipe& parent) {
    // The parent pipe must listen before the service starts, as it is named by --parentserv;
    // unlike the fixture's start(), no hello is awaited, and connect() alone waits up to
    // kExitWaitMs for the own pipe.
    EXPECT_TRUE(parent.start("parent"));
    auto service =
        serve({"--modelid", "1", "--modelfile", pack.string(), "--parentserv", "parent", "--clientserv", "own"});
    connect(client);
    return service;
  }

  json registerCall(tools::ServiceClient& client, const json& pid) {
    // A missing reply becomes the string "no reply", which fails any comparison with a real reply.
    return client.request(4, {{"pid", pid}}).value_or(json("no reply"));
  }

  // Block `id` holding `image`'s rows.
  json share(const std::string& id, const cv::Mat& image) {
    // Writes total() * elemSize() bytes, e.g. 64 * 64 * 3 = 12288 for the RGB picture; the id is
    // recorded even if the write fails, so cleanup still removes it.
    EXPECT_TRUE(ShareMemoryDll::ShareMemoryWrite(id).write(image.data, image.total() * image.elemSize()));
    blocks_.push_back(id);
    return {{"cvtype", image.type()},
            {"width", image.cols},
            {"height", image.rows},
            {"step", static_cast<int>(image.step)},
            {"shareid", id}};
  }

  void stop(tools::ServiceClient& client, test::ChildProcess& service) {
    // Compared as raw text, so the reply's exact formatting matters.
    EXPECT_EQ(client.call("{\"func\": 3}"), kStopReply);
    EXPECT_EQ(service.waitExit(kExitWaitMs), 0) << service.err();
  }

  // The console harness's feature text of an image file.
  std::string consoleFeature(const fs::path& file) {
    // With the test switch the service takes image paths on standard input until "exit"; the
    // config is removed afterwards so later services in the same test start without the switch.
    enableTestSwitch();
    auto service = serve({"--modelid", "1", "--modelfile", test::ourPack().string()});
    service->writeInput(file.string() + "\nexit\n");
    EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
    fs::remove(dir_ / "data" / "zenko" / "config.ini");
    std::istringstream out(service->out());
    for (std::string line; std::getline(out, line);) {
      // Only the line starting with a successful feature reply is parsed; any other output is
      // skipped.
      if (line.starts_with("{\"code\":100,\"feature\":\"")) return json::parse(line)["feature"];
    }
    ADD_FAILURE() << service->out();
    return "";
  }

  ClientLock lock_;
  std::vector<std::string> blocks_;
};

TEST_F(ZenkoservImgHashTest, AnswersEveryFunctionOnLavapipeAndOnTheCpu) {
  const cv::Mat rgb = picture();
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  const fs::path png = dir_ / "work" / "picture.png";
  ASSERT_TRUE(cv::imwrite(png.string(), bgr));

  // Lavapipe and then a driver file that doesn't exist; VK_DRIVER_FILES is cleared because the
  // Vulkan loader prefers it over VK_ICD_FILENAMES.
  for (const char* driver : {test::kLavapipeDriver, test::kMissingDriver}) {
    SCOPED_TRACE(driver);
    test::ScopedEnv newer("VK_DRIVER_FILES", nullptr);
    test::ScopedEnv icd("VK_ICD_FILENAMES", driver);
    const std::string consoleText = consoleFeature(png);
    ASSERT_EQ(consoleText.size(), 8192u);
    tools::ParentPipe parent;
    tools::ServiceClient client;
    auto service = serveImgHash(client, test::ourPack(), parent);

    // The register reply carries the warm-up check: code 100, version 5, and a content of exactly
    // similarity and infer_time.
    const json first = registerCall(client, getpid());
    EXPECT_EQ(first["code"], 100) << first;
    EXPECT_EQ(first["version"], 5);
    EXPECT_GT(first["content"]["similarity"].get<double>(), 0.99) << first;
    EXPECT_TRUE(first["content"]["infer_time"].is_number_float()) << first;
    EXPECT_EQ(first["content"].size(), 2u) << first;
    // A second register with another numeric pid gets an identical reply, infer_time included; a
    // pid given as a string is refused.
    EXPECT_EQ(registerCall(client, 77), first);
    EXPECT_EQ(registerCall(client, "88"), kErrorReply);

    // Function 5 from a block the protocol client writes.
    const fs::path rows = dir_ / "work" / "rows.rgb";
    // cvtype 16 is OpenCV's CV_8UC3, and step 192 is 64 pixels * 3 bytes.
    test::writeFile(rows, std::string(reinterpret_cast<const char*>(rgb.data), rgb.total() * 3));
    const std::string id = "imghash-" + std::to_string(getpid());
    const json request = {{"func", 5},
                          {"data", {{"cvtype", 16}, {"width", 64}, {"height", 64}, {"step", 192}, {"shareid", id}}}};
    test::ChildProcess zenkoclient(test::zenkoclientPath(),
                                   {"--pipe", "own", "--share", id, rows.string(), request.dump()}, dir_ / "work",
                                   dir_ / "out", {}, "client-");
    ASSERT_EQ(zenkoclient.waitExit(kExitWaitMs), 0) << zenkoclient.err();
    const json shared = json::parse(zenkoclient.out());
    EXPECT_EQ(shared["code"], 100) << shared;
    EXPECT_TRUE(shared["infer_time"].is_number()) << shared;
    // The shared-memory path and the console path must give the same feature text.
    EXPECT_EQ(shared["feature"], consoleText);

    // Header size 40: no image, the engine is not called.
    const std::string odd = "imghash-header-" + std::to_string(getpid());
    {
      // Built by hand: three 32-bit words, then the 12288 picture bytes from offset 32, 12320
      // bytes in all; the block is closed before the request.
      SharedMemoryBlock block = SharedMemoryBlock::openWritable(names::kShareMemoryPrefix + odd);
      blocks_.push_back(odd);
      ASSERT_TRUE(block.resize(32 + rgb.total() * 3));
      std::uint8_t* bytes = block.writableData();
      const std::uint32_t header[3] = {0, 40, static_cast<std::uint32_t>(rgb.total() * 3)};
      std::memcpy(bytes, header, sizeof header);
      std::memcpy(bytes + 32, rgb.data, rgb.total() * 3);
    }
    json headerRequest = request["data"];
    headerRequest["shareid"] = odd;
    // Only a code comes back, with no infer_time, matching the engine not being called.
    EXPECT_EQ(client.request(5, headerRequest), (json{{"code", -1}}));

    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    // share() gives the gray picture CV_8UC1 and step 64; the engine runs, so infer_time is
    // present, but no feature is produced.
    const json oneChannel = *client.request(5, share("imghash-gray-" + std::to_string(getpid()), gray));
    EXPECT_EQ(oneChannel["code"], -1) << oneChannel;
    EXPECT_TRUE(oneChannel["infer_time"].is_number()) << oneChannel;
    EXPECT_FALSE(oneChannel.contains("feature"));

    std::string upper = consoleText;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-cased copy must score as the original does, so letter case in feature text makes
    // no difference.
    for (const std::string& other : {consoleText, upper}) {
      const json same = *client.request(6, {{"feat1", consoleText}, {"feat2", other}});
      EXPECT_EQ(same["code"], 100);
      // The same vector twice: only the square roots and the division round.
      EXPECT_NEAR(same["similarity"].get<double>(), 1.0, 1e-6) << same;
    }
    // A text two characters short is refused outright.
    EXPECT_EQ(client.request(6, {{"feat1", consoleText}, {"feat2", consoleText.substr(2)}}), (json{{"code", -1}}));
    // Function 9 has no meaning in this mode and is answered with null.
    EXPECT_EQ(client.request(9, {{"pid", 1}}), json(nullptr));

    stop(client, *service);
    EXPECT_NE(service->out().find("probe_time = "), std::string::npos);
  }
}

// With no working driver, the echo pack's warm-up falls below 0.99 and gives code -1, and each
// later register repeats that reply.
TEST_F(ZenkoservImgHashTest, APackThatMissesTheReferenceFailsItsWarmUpEveryTime) {
  const fs::path pack = dir_ / "work" / "echo.pack";
  test::writeFeaturePack(pack, test::echoNet(), test::echoIndex());
  test::ScopedEnv icd("VK_ICD_FILENAMES", test::kMissingDriver);
  tools::ParentPipe parent;
  tools::ServiceClient client;
  auto service = serveImgHash(client, pack, parent);
  const json first = registerCall(client, getpid());
  EXPECT_EQ(first["code"], -1) << first;
  EXPECT_LT(first["content"]["similarity"].get<double>(), 0.99) << first;
  EXPECT_EQ(registerCall(client, 5), first);
  stop(client, *service);
}

TEST_F(ZenkoservImgHashTest, SimilarityIsAnsweredWhileAFeatureHoldsTheLock) {
  const fs::path pack = dir_ / "work" / "slow.pack";
  json index = test::echoIndex();
  // The index's size and blob names match slowNet()'s input layer and "input"/"output" blobs.
  index["size"] = {512, 512};
  index["input"] = "input";
  index["output"] = "output";
  test::writeFeaturePack(pack, slowNet(), index);
  test::ScopedEnv icd("VK_ICD_FILENAMES", test::kMissingDriver);
  tools::ParentPipe parent;
  tools::ServiceClient slowClient;
  auto service = serveImgHash(slowClient, pack, parent);

  const json request = share("imghash-slow-" + std::to_string(getpid()), picture());
  // The feature request runs on its own thread and client, so the test can act while it is in
  // progress.
  auto slow = std::async(std::launch::async, [&] { return slowClient.request(5, request); });
  // "ServCallback" in the service's output shows the request has arrived; the 100 ms sleep gives
  // it a further head start.
  ASSERT_TRUE(service->waitForOutput("ServCallback", kExitWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  tools::ServiceClient quick;
  connect(quick);
  // Two equal 8192-character texts, the length of a real feature.
  const std::string text(8192, 'a');
  const json similar = *quick.request(6, {{"feat1", text}, {"feat2", text}});
  EXPECT_EQ(similar["code"], 100) << similar;
  // If the feature request had already finished, the quick answer would prove nothing about the
  // lock.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the feature request ended first: too quick to show the lock";
  // get() waits for the slow request to finish before the service is stopped.
  const std::optional<json> feature = slow.get();
  ASSERT_TRUE(feature);
  EXPECT_EQ((*feature)["code"], 100);
  stop(quick, *service);
}

}  // namespace
}  // namespace zenko
