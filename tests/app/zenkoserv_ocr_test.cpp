// zenkoserv in OCR mode, driven as its parent application and its console
// user drive it: requests through the protocol client, lines on its input.
// The models are the fixture networks: dark coloured bars on white are
// found as lines, each read as the key of its colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

#include "host/ipc/client_lock.h"
#include "tests/host/ipc/private_runtime.h"
#include "tests/app/zenkoserv_fixture.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/ocr_bar_page.h"
#include "tests/support/scoped_env.h"
#include "tests/support/xvfb_display.h"
#include "tools/ocr_fixture_nets.h"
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
using test::ZenkoservTest;

// Replies as the wire carries them: indented by four, ASCII escaped.
std::string wire(const json& reply) { return reply.dump(4, ' ', true); }

// The reply expected when a request's height asks for more rows than its shared block holds: a -1
// code with null content, which differs from the shared kErrorReply that the wrongly typed
// requests below get.
const json kNoImage = {{"code", -1}, {"content", nullptr}};
using test::kErrorReply;

using test::Bar;
using test::barPage;
using test::kBars;

// A page of 120 rows by 200 columns of three-channel 8-bit white; it has no dark bar, so the
// fixture networks find no line on it and the service answers 101.
cv::Mat blankPage() { return cv::Mat(120, 200, CV_8UC3, cv::Scalar::all(255)); }

// One reply line is `bar`: read as its colour's key, the box around it.
void expectBarRead(const json& line, const Bar& bar) {
  // The text must be the key that the fixture colour table gives the bar's colour, and the score
  // must be above one half.
  EXPECT_EQ(line["text"], tools::kOcrFixtureColours[bar.colour].key) << line;
  EXPECT_GT(line["score"].get<double>(), 0.5) << line;
  std::vector<cv::Point> corners;
  // Each box point is an [x, y] pair of integers; the four of them are gathered as corners.
  for (const json& point : line["box"]) corners.emplace_back(point[0].get<int>(), point[1].get<int>());
  ASSERT_EQ(corners.size(), 4u);
  // The intersection equals the bar only when the bar lies wholly inside the corners' bounds; e.g.
  // a bar (10, 10, 50, 8) inside bounds (8, 8, 56, 12) intersects to itself, while bounds of (12,
  // 8, 40, 12) would cut it.
  const cv::Rect bounds = cv::boundingRect(corners);
  EXPECT_EQ(bounds & bar.rect, bar.rect) << "the box encloses the bar: " << line;
}

// A reply's lines are the bars, top to bottom and left to right: one line
// per bar.
void expectBarsRead(const json& lines) {
  ASSERT_TRUE(lines.is_array()) << lines;
  ASSERT_EQ(lines.size(), 3u) << lines;
  // In reading order, barPage shows kBars[0] first, then kBars[2], then kBars[1]; moving a bar on
  // the page means changing this table.
  const int order[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) expectBarRead(lines[i], kBars[order[i]]);
}

// An image file that decodes to `page` (files are decoded to R, G, B).
void writePageFile(const fs::path& path, const cv::Mat& page) {
  cv::Mat bgr;
  // imwrite takes B, G, R, so the page is swapped first; a file written this way decodes back to
  // the same R, G, B bytes that share() would hand over.
  cv::cvtColor(page, bgr, cv::COLOR_RGB2BGR);
  ASSERT_TRUE(cv::imwrite(path.string(), bgr));
}

// The JSON lines a console run has printed, in order.
std::vector<json> replyLines(const std::string& out) {
  std::vector<json> replies;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Only lines that open with {"code" count as replies; the console's other output, such as its
    // start banner, is skipped.
    if (line.starts_with("{\"code\"")) replies.push_back(json::parse(line));
  }
  return replies;
}

// Wraps the text in double quotes without escaping, matching how the error messages print a plain
// path.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class ZenkoservOcrTest : public ZenkoservTest {
 protected:
  void SetUp() override {
    ZenkoservTest::SetUp();
    // The fixture model files are written before every test, so the relative models folder that
    // serveOcrMode passes finds them.
    makeOcrModels();
  }

  // The OCR mode over the fixture models.
  std::unique_ptr<test::ChildProcess> serveOcrMode(std::vector<std::string> args,
                                                   const std::vector<std::string>& env = {}) {
    // Prepended, so every OCR-mode run loads the fixture models, followed by whatever options the
    // test adds.
    args.insert(args.begin(), {"--models", "models"});
    return serve(args, env);
  }

  // The OCR service with its pipes, connected.
  std::unique_ptr<test::ChildProcess> serveOcr(tools::ServiceClient& client) {
    // The parent pipe listens before the service starts, so the service's hello has somewhere to
    // go.
    EXPECT_TRUE(parent_.start("parent"));
    auto service = serveOcrMode({"--parentserv", "parent", "--clientserv", "own"});
    connect(client);
    return service;
  }

  // Block `id` holding `page`'s rows.
  json share(const std::string& id, const cv::Mat& page) {
    // The write copies total() * elemSize() bytes from data as a single run, which equals the
    // page's rows only when there is no padding between rows.
    EXPECT_TRUE(page.isContinuous());
    EXPECT_TRUE(ShareMemoryDll::ShareMemoryWrite(id).write(page.data, page.total() * page.elemSize()));
    // Each id is recorded so that the destructor removes the block even when an assertion ends the
    // test early.
    blocks_.push_back(id);
    // The request describes the block: its OpenCV type, its size and its row stride in bytes; e.g.
    // blankPage is CV_8UC3, 200 wide and 120 high, so its step is 200 * 3 = 600.
    return {{"cvtype", page.type()},
            {"width", page.cols},
            {"height", page.rows},
            {"step", static_cast<int>(page.step)},
            {"shareid", id}};
  }

  ~ZenkoservOcrTest() override {
    // Every block shared during the test is removed here, after the test body and TearDown have
    // run.
    for (const std::string& id : blocks_) ShareMemoryDll::ShareMemoryWrite(id).remove();
  }

  // Waits until the console has printed `count` replies; gives them.
  std::vector<json> waitReplies(const test::ChildProcess& service, std::size_t count) {
    // Polls every 20 ms, parsing the whole output again on each pass; at the deadline it returns
    // what it has, which may be fewer than count, so callers check the size.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
    std::vector<json> replies;
    while ((replies = replyLines(service.out())).size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return replies;
  }

  // Names inside the work folder, where the console resolves relative image paths such as
  // "bars.png".
  std::string path(const std::string& name) const { return (dir_ / "work" / name).string(); }

  tools::ParentPipe parent_;
  std::vector<std::string> blocks_;
};

TEST_F(ZenkoservOcrTest, RecognisesSharedImagesAndCachesTheWarmUp) {
  tools::ServiceClient client;
  auto service = serveOcr(client);

  // A registered client must live, or the service ends with it.
  ClientLock lock;
  ASSERT_TRUE(lock.acquire(getpid(), nullptr));
  // Func 1 registers this pid; its reply carries the warm-up's detect_time.
  const std::optional<json> registered = client.request(1, {{"pid", getpid()}});
  ASSERT_TRUE(registered);
  EXPECT_EQ((*registered)["version"], 5);
  EXPECT_TRUE((*registered)["content"]["detect_time"].is_number_integer()) << *registered;
  // A second register must get an identical reply, detect_time included; a fresh warm-up would
  // almost surely measure a different time.
  EXPECT_EQ(client.request(1, {{"pid", getpid()}}), registered) << "the warm-up's reply, replayed";

  // Func 2 reads a shared block; on success both the outer and the inner code are 100.
  const std::optional<json> read = client.request(2, share(test::uniqueShareId("bars"), barPage()));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["code"], 100) << *read;
  EXPECT_EQ((*read)["content"]["code"], 100);
  EXPECT_TRUE((*read)["content"]["detect_time"].is_number_integer());
  expectBarsRead((*read)["content"]["data"]);

  const std::optional<json> blank = client.request(2, share(test::uniqueShareId("blank"), blankPage()));
  ASSERT_TRUE(blank);
  EXPECT_EQ((*blank)["code"], 101);
  EXPECT_EQ((*blank)["content"]["code"], 101);
  // A shared image has no file, so the message's path is the empty string between quotes.
  EXPECT_EQ((*blank)["content"]["data"], "No text found in image. Path: \"\"");
  EXPECT_TRUE((*blank)["content"]["detect_time"].is_number_integer());

  const std::optional<json> gpus = client.request(7);
  ASSERT_TRUE(gpus);
  EXPECT_EQ((*gpus)["code"], 100);
  // Func 7 lists the GPUs, and the test asserts only that count agrees with the list's length,
  // whatever the machine has.
  EXPECT_EQ((*gpus)["content"]["count"], (*gpus)["content"]["list"].size()) << *gpus;

  // Func 3 stops the service, which must then exit with 0.
  EXPECT_EQ(client.call(R"({"func": 3})"), kStopReply);
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

TEST_F(ZenkoservOcrTest, MalformedRequestsAreAnsweredAndTheServiceGoesOn) {
  tools::ServiceClient client;
  auto service = serveOcr(client);
  const json bars = share(test::uniqueShareId("bars"), barPage());
  json tall = bars;
  tall["height"] = 301;  // one row more than the block holds
  json numberId = bars;
  // The share id is given as a number where a string is expected.
  numberId["shareid"] = 5;

  // An oversized height gets kNoImage, while a wrongly typed id or data gets kErrorReply.
  EXPECT_EQ(client.call(json{{"func", 2}, {"data", tall}}.dump()), wire(kNoImage));
  EXPECT_EQ(client.call(json{{"func", 2}, {"data", numberId}}.dump()), wire(kErrorReply));
  EXPECT_EQ(client.call(json{{"func", 2}, {"data", "not an object"}}.dump()), wire(kErrorReply));
  // An unknown func is answered with JSON null.
  EXPECT_EQ(client.call(R"({"func": 9})"), "null");

  // The same block still reads after the three bad requests, which shows that the service went on
  // serving.
  const std::optional<json> read = client.request(2, bars);
  ASSERT_TRUE(read);
  expectBarsRead((*read)["content"]["data"]);

  EXPECT_EQ(client.call(R"({"func": 3})"), kStopReply);
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

TEST_F(ZenkoservOcrTest, ConsoleAnswersEachInputKindAndError) {
  enableTestSwitch();
  // The backslash and quotes in these names check that a path survives JSON escaping and reaches
  // the decoder unchanged.
  for (const char* name : {"bars.png", R"(back\slash.png)", R"(say "hi".png)"}) writePageFile(path(name), barPage());
  writePageFile(path("blank.png"), blankPage());
  test::writeFile(path("notes.txt"), "not a picture");
  test::writeFile(path("empty.png"), "");
  fs::create_directory(path("folder"));

  // The first three lines read the bars: a bare relative name, JSON holding an absolute path, and
  // JSON holding a relative name; the rest each draw one error.
  const std::string lines[] = {
      "bars.png",
      json{{"imagePath", path(R"(back\slash.png)")}}.dump(),
      json{{"imagePath", R"(say "hi".png)"}}.dump(),
      path("blank.png"),
      "missing.png",
      "folder",
      "notes.txt",
      "empty.png",
      "{bad}",
      R"({"file": "bars.png"})",
      R"({"imagePath": 5})",
  };
  // errors[i] is the reply to lines[3 + i]; the last entry shows a non-string imagePath is looked
  // up as its JSON text, here "5".
  const std::pair<int, std::string> errors[] = {
      {101, "No text found in image. Path: " + quoted(path("blank.png"))},
      {200, "Image path dose not exist. Path: \"missing.png\""},
      {200, "Image path dose not exist. Path: \"folder\""},
      {203, "Image decode failed. Path: \"notes.txt\""},
      {203, "Image decode failed. Path: \"empty.png\""},
      {204, "Failed to load the string into JSON. Input: \"{bad}\""},
      {205, R"(No 'imagePath' element in the JSON string. Input: "{"file": "bars.png"}")"},
      {200, "Image path dose not exist. Path: \"5\""},
  };
  auto service = serveOcrMode({});
  // All lines are written before exit, and each gets one reply, printed in input order.
  for (const std::string& line : lines) service->writeInput(line + "\n");
  service->writeInput("exit\n");
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);

  const std::vector<json> replies = replyLines(service->out());
  // Exit itself prints no reply, so there are exactly as many replies as lines.
  ASSERT_EQ(replies.size(), std::size(lines)) << service->out();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(replies[i]["code"], 100) << lines[i] << ": " << replies[i];
    expectBarsRead(replies[i]["data"]);
  }
  for (std::size_t i = 0; i < std::size(errors); ++i) {
    EXPECT_EQ(replies[3 + i], (json{{"code", errors[i].first}, {"data", errors[i].second}})) << lines[3 + i];
  }
}

TEST_F(ZenkoservOcrTest, ImagePathOptionRecognisesOneImage) {
  enableTestSwitch();
  writePageFile(path("bars.png"), barPage());
  const std::pair<std::string, int> cases[] = {{"bars.png", 100}, {"missing.png", 200}};
  for (const auto& [image, code] : cases) {
    // With --imagePath the service reads that one image and exits with 0 without reading its
    // input, even when the file is missing and the reply is 200.
    auto service = serveOcrMode({"--imagePath", image});
    EXPECT_EQ(service->waitExit(kExitWaitMs), 0) << image << ": ends without reading its input";
    const std::vector<json> replies = replyLines(service->out());
    ASSERT_EQ(replies.size(), 1u) << service->out();
    EXPECT_EQ(replies[0]["code"], code) << replies[0];
    if (code == 100) expectBarsRead(replies[0]["data"]);
  }
}

// Pages in the common formats are decoded without OpenCV's codecs, whose
// libraries cost a tenth of a second and some 50 MB at every start; they
// are loaded only for a file no other decoder takes.
TEST_F(ZenkoservOcrTest, CommonImageFormatsAreReadWithoutOpenCvsCodecs) {
  enableTestSwitch();
  cv::Mat bgr;
  cv::cvtColor(barPage(), bgr, cv::COLOR_RGB2BGR);
  // JPEG at quality 100 keeps the colours close, and a WebP quality above 100 makes OpenCV write
  // it lossless, so every file should still read as the bars.
  const std::pair<const char*, std::vector<int>> formats[] = {{"bars.png", {}},
                                                              {"bars.jpg", {cv::IMWRITE_JPEG_QUALITY, 100}},
                                                              {"bars.tif", {}},
                                                              {"bars.webp", {cv::IMWRITE_WEBP_QUALITY, 101}},
                                                              {"bars.bmp", {}}};
  for (const auto& [name, params] : formats) ASSERT_TRUE(cv::imwrite(path(name), bgr, params)) << name;

  // LD_DEBUG=files makes the dynamic loader log each library it opens to standard error, which is
  // where the codec check looks.
  auto service = serveOcrMode({}, {"LD_DEBUG=files"});
  // Only the first four formats are sent; the BMP is held back so that the codec library's loading
  // shows up after them.
  for (int i = 0; i < 4; ++i) service->writeInput(std::string(formats[i].first) + "\n");
  std::vector<json> replies = waitReplies(*service, 4);
  ASSERT_EQ(replies.size(), 4u) << service->out();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(replies[i]["code"], 100) << formats[i].first << ": " << replies[i];
    expectBarsRead(replies[i]["data"]);
  }
  EXPECT_EQ(service->err().find("libopencv_imgcodecs"), std::string::npos) << "not loaded for these";

  // Asking for the BMP is what should load OpenCV's codecs.
  service->writeInput("bars.bmp\nexit\n");
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
  replies = replyLines(service->out());
  ASSERT_EQ(replies.size(), 5u) << service->out();
  EXPECT_EQ(replies[4]["code"], 100) << replies[4];
  expectBarsRead(replies[4]["data"]);
  EXPECT_NE(service->err().find("libopencv_imgcodecs"), std::string::npos) << "loaded for the BMP file";
}

TEST_F(ZenkoservOcrTest, ConsoleReadsTheClipboard) {
  if (access(test::kXclipPath, X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
  test::XvfbDisplay xvfb(dir_.path());
  if (xvfb.display().empty()) GTEST_SKIP() << "no X display server could be started: " << xvfb.why();
  // DISPLAY points at the private Xvfb server and WAYLAND_DISPLAY is unset, so the clipboard is
  // read from that X server.
  const test::ScopedEnv display("DISPLAY", xvfb.display().c_str());
  const test::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
  enableTestSwitch();
  writePageFile(path("bars.png"), barPage());
  // A text/uri-list entry is a file URI ending in CR LF.
  const std::string file = "file://" + path("bars.png") + "\r\n";
  std::vector<uchar> png;
  ASSERT_TRUE(cv::imencode(".png", barPage(), png));  // a clipboard image arrives as it is

  auto service = serveOcrMode({});
  std::unique_ptr<test::ClipboardOwner> owner;
  // Each ask adds one reply; it waits for the running total and returns the latest reply, or a
  // null json if it did not arrive in time.
  const auto askClipboard = [&](std::size_t replies) {
    service->writeInput("clipboard\n");
    const std::vector<json> printed = waitReplies(*service, replies);
    return printed.size() >= replies ? printed[replies - 1] : json();
  };
  // No owner holds the clipboard yet, so the reply is 211.
  EXPECT_EQ(askClipboard(1), (json{{"code", 211}, {"data", "Clipboard is empty."}}));

  owner = std::make_unique<test::ClipboardOwner>("image/png", std::string(png.begin(), png.end()), dir_.path());
  ASSERT_TRUE(owner->owns()) << owner->why();
  json reply = askClipboard(2);
  EXPECT_EQ(reply["code"], 100) << reply;
  expectBarsRead(reply["data"]);

  // The earlier owner is released before a new one takes the clipboard.
  owner.reset();
  owner = std::make_unique<test::ClipboardOwner>("text/uri-list", file, dir_.path());
  ASSERT_TRUE(owner->owns()) << owner->why();
  reply = askClipboard(3);
  EXPECT_EQ(reply["code"], 100) << reply;
  expectBarsRead(reply["data"]);

  owner.reset();
  // Two file entries give 214, with the count of 2 in the message.
  owner = std::make_unique<test::ClipboardOwner>("text/uri-list", file + file, dir_.path());
  ASSERT_TRUE(owner->owns()) << owner->why();
  EXPECT_EQ(askClipboard(4),
            (json{{"code", 214}, {"data", "Clipboard number of query files is not valid. Number: 2"}}));

  // Closing the input ends the console loop as exit does, with exit code 0.
  service->closeInput();
  EXPECT_EQ(service->waitExit(kExitWaitMs), 0);
}

}  // namespace
}  // namespace zenko
