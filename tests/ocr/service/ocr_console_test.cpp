#include "ocr/service/ocr_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "ocr/engine/image_source.h"
#include "ocr/engine/ocr_lite.h"
#include "ocr/models/ocr_options.h"
#include "ocr/service/image_loader.h"
#include "ocr/service/ocr_last_error.h"
#include "ocr/service/ocr_reply.h"
#include "tests/ocr/service/fake_ocr.h"
#include "tests/support/temp_dir.h"
#include "tools/ocr_fixture_nets.h"

namespace zenko {
namespace {

using nlohmann::json;
using test::FakeOcr;
using test::textLine;

// A 3 x 2 picture whose top-left pixel is pure red.
void writePicture(const std::filesystem::path& path) {
  cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(255, 255, 255));
  picture.at<cv::Vec3b>(0, 0) = {0, 0, 255};  // B, G, R
  ASSERT_TRUE(cv::imwrite(path.string(), picture));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(ImagePathFromJson, GivesTheDecodedStringOrRecordsTheError) {
  struct Case {
    std::string line;
    bool ok;
    std::string path;  // or the recorded message
    int code;
  };
  const Case cases[] = {
      {R"({"imagePath": "C:\\img\\a.png"})", true, R"(C:\img\a.png)", 0},
      {R"({"imagePath": "/tmp/say \"hi\".png"})", true, "/tmp/say \"hi\".png", 0},
      {R"({"imagePath": "\u5fae.png", "other": 1})", true, "微.png", 0},
      {R"({"imagePath": 5})", true, "5", 0},
      {R"({"imagePath": ""})", true, "", 0},
      {R"({"ImagePath": "a.png"})", false,
       "No 'imagePath' element in the JSON string. Input: " + quoted(R"({"ImagePath": "a.png"})"), 205},
      {"{bad}", false, "Failed to load the string into JSON. Input: \"{bad}\"", 204},
      {R"({"imagePath": "a" /* c */})", false,
       "Failed to load the string into JSON. Input: " + quoted(R"({"imagePath": "a" /* c */})"), 204},
  };
  setLastOcrError(203, "left from before");
  for (const Case& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(imagePathFromJson(line), c.ok) << c.line;
    EXPECT_EQ(lastOcrError().code, c.code) << c.line;
    if (c.ok) {
      EXPECT_EQ(line, c.path);
    } else {
      EXPECT_EQ(line, "");
      EXPECT_EQ(lastOcrError().message, c.path);
    }
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  // Runs one console line and gives what it printed.
  std::string run(const std::string& line) {
    testing::internal::CaptureStdout();
    ocrConsoleLine(engine_, line);
    return testing::internal::GetCapturedStdout();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void TearDown() override { EXPECT_EQ(engine_.outstandingResults(), 0); }

  test::TempDir dir_;
  FakeOcr engine_;
};

TEST_F(ConsoleTest, EachInputKindReachesTheRightFile) {
  // Names a JSON text must escape, and one the file system treats as plain.
  for (const std::string name : {R"(back\slash.png)", R"(say "hi".png)", "plain.png"}) writePicture(path(name));
  engine_.answerLines({textLine("AB", {0.5f, 1.0f})});
  const std::string found = R"({"code":100,"data":[{"box":[[1,2],[30,2],[30,12],[1,12]],"score":0.75,"text":"AB"}]})"
                            "\n";
  const std::string lines[] = {
      json{{"imagePath", path(R"(back\slash.png)")}}.dump(),
      json{{"imagePath", path(R"(say "hi".png)")}}.dump(),
      path("plain.png"),
      path(R"(back\slash.png)"),
  };
  const std::string sources[] = {path(R"(back\slash.png)"), path(R"(say "hi".png)"), path("plain.png"),
                                 path(R"(back\slash.png)")};
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    EXPECT_EQ(run(lines[i]), found) << lines[i];
    EXPECT_EQ(engine_.lastSource, sources[i]);
    ASSERT_FALSE(engine_.lastSourceImage.empty()) << lines[i];
    EXPECT_EQ(engine_.lastSourceImage.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0)) << "R, G, B order";
  }
  EXPECT_NE(engine_.log.find("AB\n"), std::string::npos);
}

TEST_F(ConsoleTest, EachErrorPrintsItsCodeAndMessage) {
  writePicture(path("blank.png"));
  test::writeFile(dir_ / "notes.txt", "not a picture");
  test::writeFile(dir_ / "empty.png", "");
  std::filesystem::create_directory(dir_ / "folder");
  engine_.answerLines({});
  const auto reply = [](int code, const std::string& message) {
    return json{{"code", code}, {"data", message}}.dump() + "\n";
  };
  const std::pair<std::string, std::string> cases[] = {
      {path("blank.png"), reply(kReplyNoText, "No text found in image. Path: " + quoted(path("blank.png")))},
      {path("folder"), reply(200, "Image path dose not exist. Path: " + quoted(path("folder")))},
      {path("missing.png"), reply(200, "Image path dose not exist. Path: " + quoted(path("missing.png")))},
      {path("notes.txt"), reply(203, "Image decode failed. Path: " + quoted(path("notes.txt")))},
      {path("empty.png"), reply(203, "Image decode failed. Path: " + quoted(path("empty.png")))},
      {R"({"imagePath": 5})", reply(200, "Image path dose not exist. Path: \"5\"")},
      {R"({"file": "a.png"})", reply(205, R"(No 'imagePath' element in the JSON string. Input: "{"file": "a.png"}")")},
      {"{bad}", reply(204, "Failed to load the string into JSON. Input: \"{bad}\"")},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(run(line), expected) << line;
}

TEST_F(ConsoleTest, APathWithANulIsRefusedNotCutShort) {
  writePicture(path("w.bmp"));
  engine_.answerLines({textLine("AB")});
  const std::string cut = path("w.bmp") + std::string(1, '\0') + ".png";
  const json expected = {{"code", 201},
                         {"data", "Image path failed to convert to utf-16 wstring. Path: " + quoted(cut)}};
  EXPECT_EQ(run(json{{"imagePath", cut}}.dump()), expected.dump() + "\n");
  EXPECT_EQ(run(cut), expected.dump() + "\n");
  EXPECT_EQ(engine_.lastSource, "") << "the engine never saw the file before the NUL";
}

TEST_F(ConsoleTest, AFailedRunOrAThrowingLibraryPrintsTheUnknownErrorCode) {
  writePicture(path("page.png"));
  engine_.script({{FakeOcr::Outcome::Failed, {}}, {FakeOcr::Outcome::Throw, {}}});
  const std::string unknown = json{{"code", 299}, {"data", "An unknown error has occurred."}}.dump() + "\n";
  EXPECT_EQ(run(path("page.png")), unknown) << "a failed run is not \"no text\"";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(path("page.png")), unknown) << "the exception ends the request, not the process";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("scripted engine failure"), std::string::npos);
}

TEST(ConsoleWithTheEngine, PicturesOfExtremeShapesAreAnswered) {
  test::TempDir dir;
  ASSERT_TRUE(tools::writeOcrFixtureModels(dir.path(), tools::OcrFixtureSize::Small));
  OcrLite engine;
  testing::internal::CaptureStdout();
  engine.setGpu(-1);
  ASSERT_TRUE(engine.loadModels((dir / "det").c_str(), (dir / "cls").c_str(), (dir / "rec").c_str(),
                                (dir / "keys.txt").c_str()));
  testing::internal::GetCapturedStdout();
  // A strip too thin to serve; a line too long for OpenCV to warp, dark on white.
  cv::Mat line(400, 33000, CV_8UC3, cv::Scalar::all(255));
  line(cv::Rect(100, 150, 32800, 100)).setTo(cv::Scalar::all(0));
  const struct {
    const char* name;
    cv::Mat picture;
    int code;
  } cases[] = {
      {"tall.png", cv::Mat(100000, 2, CV_8UC3, cv::Scalar::all(0)), 299},
      {"long.png", line, kReplyNoText},  // black is no key of the fixture
  };
  setImageSourceLoader(loadImageSource);
  for (const auto& c : cases) {
    const std::string picture = (dir / c.name).string();
    ASSERT_TRUE(cv::imwrite(picture, c.picture));
    testing::internal::CaptureStdout();
    ocrConsoleLine(engine, picture);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(json::parse(printed)["code"], c.code) << c.name << ": " << printed;
  }
  setImageSourceLoader(nullptr);
}

TEST_F(ConsoleTest, AFileThatCannotBeOpenedPrints202) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
  writePicture(path("locked.png"));
  std::filesystem::permissions(dir_ / "locked.png", std::filesystem::perms::none);
  const json expected = {{"code", 202}, {"data", "Image open failed. Path: " + quoted(path("locked.png"))}};
  EXPECT_EQ(run(path("locked.png")), expected.dump() + "\n");
}

TEST_F(ConsoleTest, ResultTextsAreNamedAfterTheImageWhenLogging) {
  OcrOptions& options = OcrOptions::instance();
  options.ensureLogger = true;
  testing::internal::CaptureStdout();
  ocrFileToConsole(engine_, R"(D:\pics\a.png)");
  ocrFileToConsole(engine_, "clipboard");
  ocrFileToConsole(engine_, "dir/b.png");
  testing::internal::GetCapturedStdout();
  options.ensureLogger = false;
  EXPECT_EQ(engine_.resultTexts,
            (std::vector<std::string>{R"(D:\pics\a.png-result.txt)", "clipboard-result.txt", "dir/b.png-result.txt"}));
}

TEST(ImageSource, PathsThatAreNotUtf8AndErrorsWithoutARecord) {
  EXPECT_TRUE(loadImageSource("bad\xff.png").empty());
  EXPECT_EQ(lastOcrError().code, 201);
  EXPECT_EQ(lastOcrError().message, "Image path failed to convert to utf-16 wstring. Path: \"bad\xff.png\"");

  clearLastOcrError();
  json reply;
  testing::internal::CaptureStdout();
  replyLastOcrError(reply);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"code\":299,\"data\":\"An unknown error has occurred.\"}\n");
}

}  // namespace
}  // namespace zenko
