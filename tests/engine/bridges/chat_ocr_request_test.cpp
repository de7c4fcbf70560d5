// Function 19's work through the stand-in chat bridge, loaded as the
// engine loads the real one.
#include "engine/bridges/chat_ocr_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "host/ipc/json_nesting.h"
#include "tests/engine/bridges/standins.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test works in its own temporary folder, which is also the root handed to the bridge; the
// bridge writes ocrbridge.log there.
class ChatOcrRequestTest : public ::testing::Test {
 protected:
  // An image whose sidecar holds `sidecar` (none for null).
  std::string image(const std::string& name, const char* sidecar) {
    const fs::path path = dir_ / name;
    test::writeFile(path, "pixels");
    // The sidecar is placed next to the image. Each case writes true or false on its first line,
    // followed by an optional answer text.
    if (sidecar != nullptr) test::writeFile(path.string() + ".ocr.json", sidecar);
    return path.string();
  }
  std::string log() const { return test::readText(dir_ / "ocrbridge.log"); }
  std::string root() const { return dir_.path().string(); }

  test::TempDir dir_;
};

TEST_F(ChatOcrRequestTest, AnswersByOutcomeAndTextWithOneBridgeForEveryCall) {
  struct Case {
    const char* what;
    const char* sidecar;
    int code;
    json reply;
  } cases[] = {
      {"success with a text",
       "true\n{\"a\": [{\"one_str_utf8\": \"aGk\"}], \"one_str\": \"aGk\"}",
       100,
       {{"result", true}, {"json", {{"a", {{{"one_str_utf8", "hi"}}}}, {"one_str", "aGk"}}}}},
      {"failure with a text", "false\nbusy {", -1, {{"result", false}, {"jsonstr", "busy {"}}},
      {"success without a text", "true", 100, {{"result", false}}},
      {"failure without a text", "false", -1, {{"result", false}}},
      {"no answer at all", nullptr, -1, {{"result", false}}},
  };
  // A single ChatOcrBridgeRequests serves every case. The expected log has one create and one
  // status, then one recognize line per call with a timeout of 30000 and the current folder.
  ChatOcrBridgeRequests requests(test::kStandInChatBridge);
  std::string expectedLog = "create " + root() + "\nstatus\n";
  for (const Case& c : cases) {
    const std::string path = image(std::string(c.what) + ".png", c.sidecar);
    // Seeding code with "kept" shows that the call leaves code alone and sets only result and json
    // or jsonstr. The outcome is returned as 100 or -1 instead.
    json reply = {{"code", "kept"}};
    EXPECT_EQ(requests(root(), path, reply), c.code) << c.what;
    json expected = c.reply;
    expected["code"] = "kept";
    EXPECT_EQ(reply, expected) << c.what;
    expectedLog += "recognize " + path + " timeout 30000 cwd " + fs::current_path().string() + "\n";
  }
  EXPECT_EQ(log(), expectedLog);
}

TEST_F(ChatOcrRequestTest, ASuccessTextThatDoesNotDecodeThrowsWithResultWritten) {
  ChatOcrBridgeRequests requests(test::kStandInChatBridge);
  // The three texts are not JSON, a field that is not a string, and base64 that does not decode.
  // Each one throws after result true is already in the reply.
  for (const char* sidecar : {"true\nnot json", "true\n{\"one_str_utf8\": 5}", "true\n{\"one_str_utf8\": \"aGVsb\"}"}) {
    json reply;
    EXPECT_ANY_THROW(requests(root(), image("a.png", sidecar), reply)) << sidecar;
    EXPECT_EQ(reply, json({{"result", true}})) << sidecar;
  }
}

// Arrays nested `depth` deep around one coded text.
std::string nested(int depth) {
  // nested(1) is the object on its own, and each extra level wraps it in one array. This matches
  // deepest, which is wrapped kMaxJsonNesting - 1 times.
  return std::string(depth - 1, '[') + "{\"one_str_utf8\": \"aGk\"}" + std::string(depth - 1, ']');
}

TEST_F(ChatOcrRequestTest, ASuccessTextNestedDeeperThanARequestMayBeIsRefused) {
  json deepest = {{"one_str_utf8", "hi"}};
  for (int level = 1; level < kMaxJsonNesting; ++level) deepest = json::array({deepest});
  const struct {
    const char* what;
    std::string sidecar;
    int code;
    json reply;
  } cases[] = {
      {"the bound", "true\n" + nested(kMaxJsonNesting), 100, {{"result", true}, {"json", deepest}}},
      {"one level more", "true\n" + nested(kMaxJsonNesting + 1), -1, {{"result", false}}},
      {"20000 levels", "true\n" + nested(20000), -1, {{"result", false}}},
      // A failure's text is passed on as text, never built into a document.
      {"a failure's deep text", "false\n" + nested(20000), -1, {{"result", false}, {"jsonstr", nested(20000)}}},
  };
  ChatOcrBridgeRequests requests(test::kStandInChatBridge);
  for (const auto& c : cases) {
    json reply;
    EXPECT_EQ(requests(root(), image("deep.png", c.sidecar.c_str()), reply), c.code) << c.what;
    // EXPECT_TRUE on == prints neither value on failure, so a 20000-level reply is never written
    // to the test output.
    EXPECT_TRUE(reply == c.reply) << c.what;
  }
}

TEST_F(ChatOcrRequestTest, AnUnusableBridgeIsReleasedOnceAndNotMadeAgain) {
  // With this status file the bridge reports itself unusable. It is released once, and the second
  // call does not create it again.
  test::writeFile(dir_ / "ocrbridge.status", "0");
  ChatOcrBridgeRequests requests(test::kStandInChatBridge);
  for (int call = 0; call < 2; ++call) {
    json reply;
    EXPECT_EQ(requests(root(), image("a.png", "true\n{}"), reply), -1);
    EXPECT_EQ(reply, json({{"result", false}}));
  }
  EXPECT_EQ(log(), "create " + root() + "\nstatus\nrelease\n");
}

TEST_F(ChatOcrRequestTest, ALibraryWithoutItsFactoryOrThisVersionIsNotUsed) {
  // A missing file, a library with no factory, a library with no version, and one with another
  // version all give -1 and an empty log. No bridge is created from any of them.
  for (const fs::path& library : {dir_ / "missing.so", test::kStandInChatBridgeNoFactory,
                                  test::kStandInChatBridgeNoVersion, test::kStandInChatBridgeOtherVersion}) {
    ChatOcrBridgeRequests requests(library);
    json reply;
    EXPECT_EQ(requests(root(), image("a.png", "true\n{}"), reply), -1) << library;
    EXPECT_EQ(reply, json({{"result", false}})) << library;
    EXPECT_EQ(log(), "") << library;
  }
}

TEST(ChatOcrBridgeRequests, ALibraryIsNeverLoadedRelativeToTheCurrentFolder) {
  test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::copy_file(test::kStandInChatBridge, dir / "libocrbridge64.so");
  fs::current_path(dir.path());
  // The library sits in the current folder and is named by a ./ path. The call still gives -1 and
  // no log.
  ChatOcrBridgeRequests requests("./libocrbridge64.so");
  json reply;
  const int code = requests(dir.path().string(), (dir / "a.png").string(), reply);
  // The current folder is restored before the checks, so a failed expectation cannot leave the
  // process in the temporary folder.
  fs::current_path(before);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(test::readText(dir / "ocrbridge.log"), "");
}

}  // namespace
}  // namespace zenko
