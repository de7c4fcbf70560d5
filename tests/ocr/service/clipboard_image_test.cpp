// The clipboard line of the console on a private X display, with xclip
// holding what a desktop program would have copied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <optional>

#include "ocr/service/image_loader.h"
#include "ocr/service/ocr_last_error.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

namespace zenko {
namespace {

using test::ScopedEnv;

class ClipboardImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(test::kXclipPath, X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
    if (xvfb_.display().empty()) GTEST_SKIP() << "no X display server could be started: " << xvfb_.why();
    display_.emplace("DISPLAY", xvfb_.display().c_str());
  }

  // Has xclip hold `bytes` as `target` for the rest of the test.
  void copy(const std::string& target, const std::string& bytes) {
    owner_.reset();
    owner_ = std::make_unique<test::ClipboardOwner>(target, bytes, dir_.path());
    ASSERT_TRUE(owner_->owns()) << "xclip did not take the clipboard";
  }

  static std::string png(const cv::Mat& image) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    return {bytes.begin(), bytes.end()};
  }

  test::TempDir dir_;
  test::XvfbDisplay xvfb_{dir_.path()};
  std::optional<ScopedEnv> display_;
  ScopedEnv noWayland_{"WAYLAND_DISPLAY", nullptr};
  std::unique_ptr<test::ClipboardOwner> owner_;
};

TEST_F(ClipboardImageTest, AnImageComesAsItsBlueGreenRedChannels) {
  cv::Mat bgra(2, 3, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  bgra.at<cv::Vec4b>(0, 0) = {10, 20, 30, 128};
  copy("image/png", png(bgra));
  const cv::Mat image = loadImageSource("clipboard");
  ASSERT_FALSE(image.empty()) << lastOcrError().message;
  EXPECT_EQ(image.type(), CV_8UC3) << "alpha dropped";
  EXPECT_EQ(image.size(), cv::Size(3, 2));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));

  copy("image/png", png(cv::Mat(2, 2, CV_8UC1, cv::Scalar(77))));
  const cv::Mat grey = loadImageSource("clipboard");
  EXPECT_EQ(grey.type(), CV_8UC1);
}

TEST_F(ClipboardImageTest, OneCopiedFileIsDecoded) {
  cv::Mat picture(2, 2, CV_8UC3, cv::Scalar(0, 0, 255));  // red
  const std::filesystem::path file = dir_ / "my picture.png";
  ASSERT_TRUE(cv::imwrite(file.string(), picture));
  copy("text/uri-list", "# copied\r\nfile://" + (dir_.path() / "my%20picture.png").string() + "\r\n");
  const cv::Mat image = loadImageSource("clipboard");
  ASSERT_FALSE(image.empty()) << lastOcrError().message;
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0)) << "a file decodes to R, G, B";
}

TEST_F(ClipboardImageTest, EachFailureHasItsCode) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> copied;  // target, bytes
    int code;
    std::string message;
  };
  const std::string a = "file://" + (dir_ / "a.png").string();
  const Case cases[] = {
      {"nothing copied", std::nullopt, 211, "Clipboard is empty."},
      {"only text", std::pair{"UTF8_STRING", "hello"}, 212, "Clipboard format is not valid."},
      {"two files", std::pair{"text/uri-list", a + "\n" + a + "\n"}, 214,
       "Clipboard number of query files is not valid. Number: 2"},
      {"no files", std::pair{"text/uri-list", "# none\n"}, 214,
       "Clipboard number of query files is not valid. Number: 0"},
      {"a missing file", std::pair{"text/uri-list", a + "\n"}, 200,
       "Image path dose not exist. Path: \"" + (dir_ / "a.png").string() + "\""},
      {"an image that is not one", std::pair{"image/png", "not a png"}, 216, "Getting clipboard bitmap bits failed."},
  };
  for (const Case& c : cases) {
    if (c.copied) copy(c.copied->first, c.copied->second);
    EXPECT_TRUE(loadImageSource("clipboard").empty()) << c.name;
    EXPECT_EQ(lastOcrError().code, c.code) << c.name;
    EXPECT_EQ(lastOcrError().message, c.message) << c.name;
  }
}

TEST(ClipboardWithoutSession, CannotBeOpened) {
  const std::pair<const char*, const char*> sessions[] = {
      {nullptr, nullptr},            // no desktop session at all
      {":4093", nullptr},            // an X display nobody serves
      {nullptr, "no-such-wayland"},  // a Wayland display nobody serves
  };
  for (const auto& [x11, wayland] : sessions) {
    ScopedEnv display("DISPLAY", x11);
    ScopedEnv waylandDisplay("WAYLAND_DISPLAY", wayland);
    EXPECT_TRUE(readClipboardImage().empty());
    EXPECT_EQ(lastOcrError().code, 210) << (x11 ? x11 : "") << (wayland ? wayland : "");
    EXPECT_EQ(lastOcrError().message, "Clipboard open failed.");
  }
}

}  // namespace
}  // namespace zenko
