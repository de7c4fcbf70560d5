// zenkoserv in OCR mode, driven as its parent application and its console
// user drive it: requests through the protocol client, lines on its input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/ipc/private_runtime.h"
#include "tests/host/zenkoserv_fixture.h"
#include "tools/parent_pipe.h"
#include "tools/service_client.h"
#include "tools/share_memory_write.h"

namespace zenko {
namespace {

using nlohmann::json;
using test::kExitWaitMs;
using test::kStopReply;
using test::ZenkoservTest;

// Replies as the wire carries them: indented by four, ASCII escaped.
std::string wire(const json& reply) { return reply.dump(4, ' ', true); }

const json kNoImage = {{"code", -1}, {"content", nullptr}};
const json kErrorReply = {{"code", -1}, {"error", {{"msg", "runProcess C++ exception"}}}};

class ZenkoservOcrTest : public ZenkoservTest {
 protected:
  // The OCR service with its pipes, connected.
  std::unique_ptr<test::ChildProcess> serveOcr(tools::ServiceClient& client) {
    EXPECT_TRUE(parent_.start("parent"));
    auto service = serve({"--models", "models", "--parentserv", "parent", "--clientserv", "own"});
    connect(client);
    return service;
  }

  // A 4 x 2 three-channel image in block `id`.
  json writeImage(const std::string& id) {
    const std::vector<std::uint8_t> pixels(4 * 2 * 3, 255);
    EXPECT_TRUE(ShareMemoryDll::ShareMemoryWrite(id).write(pixels.data(), pixels.size()));
    blocks_.push_back(id);
    return {{"cvtype", 16}, {"width", 4}, {"height", 2}, {"step", 12}, {"shareid", id}};
  }

  ~ZenkoservOcrTest() override {
    for (const std::string& id : blocks_) ShareMemoryDll::ShareMemoryWrite(id).remove();
  }

  tools::ParentPipe parent_;
  std::vector<std::string> blocks_;
};

TEST_F(ZenkoservOcrTest, MalformedRequestsAreAnsweredAndTheServiceGoesOn) {
  makeOcrModels();
  tools::ServiceClient client;
  auto service = serveOcr(client);
  json tall = writeImage(test::uniqueShareId("e2e-ocr"));
  tall["height"] = 3;  // one row more than the block holds
  json numberId = tall;
  numberId["shareid"] = 5;

  EXPECT_EQ(client.call(json{{"func", 2}, {"data", tall}}.dump()), wire(kNoImage));
  EXPECT_EQ(client.call(json{{"func", 2}, {"data", numberId}}.dump()), wire(kErrorReply));
  EXPECT_EQ(client.call(json{{"func", 2}, {"data", "not an object"}}.dump()), wire(kErrorReply));
  EXPECT_EQ(client.call(R"({"func": 9})"), "null");

  // Empty model files load nothing: the warm-up reads no text.
  const std::optional<json> registered = client.request(1, {{"pid", 1}});
  ASSERT_TRUE(registered);
  EXPECT_EQ((*registered)["version"], 5);
  EXPECT_EQ((*registered)["code"], -1);

  EXPECT_EQ(client.call(R"({"func": 3})"), kStopReply);
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

TEST_F(ZenkoservOcrTest, ConsoleAnswersJsonLinesWithoutAPath) {
  enableTestSwitch();
  makeOcrModels();
  auto service = serve({"--models", "models"});
  service->writeInput("{bad}\n{\"file\": \"a.png\"}\nexit\n");
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
  const std::string expected =
      "{\"code\":204,\"data\":\"Failed to load the string into JSON. Input: \\\"{bad}\\\"\"}\n"
      "{\"code\":205,\"data\":\"No 'imagePath' element in the JSON string. Input: \\\"{\\\"file\\\": "
      "\\\"a.png\\\"}\\\"\"}\n";
  EXPECT_NE(service->out().find(expected), std::string::npos) << service->out();
}

}  // namespace
}  // namespace zenko
