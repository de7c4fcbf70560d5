/*
 * Tests the upscalers' image writers and readers against OpenCV. PNG and WebP writes must read
 * back bit for bit, JPEG must stay close (PSNR above 40 dB), and writers must refuse channel
 * counts they do not take. A failed write must leave no partial file and must not replace an old
 * one. The OpenCV-based decoder must give 8-bit BGR or null. GIFs made by writeGif check
 * read_image_wic's palette colours, alpha from a declared transparent index, frame-zero size and
 * interlaced row placement. adopt copies each decoded buffer into a cv::Mat and frees it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "superres/image_decode.h"
#include "superres/image_encode.h"
#include "tests/superres/gif_writer.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::identical;
using test::randomImage;

// A decoded buffer as an image of its own; empty when the decoder gave null.
cv::Mat adopt(unsigned char* pixels, int width, int height, int channels) {
  // clone copies the pixels out before std::free releases the decoder's buffer, which the wrapping
  // Mat header only pointed at.
  if (pixels == nullptr) return {};
  cv::Mat image = cv::Mat(height, width, CV_MAKETYPE(CV_8U, channels), pixels).clone();
  std::free(pixels);
  return image;
}

cv::Mat decodeBytes(const std::string& bytes) {
  int w = 0, h = 0, c = 0;
  // The decoder takes the raw bytes and reports width, height and channel count through the three
  // references.
  unsigned char* pixels =
      decode_image_opencv(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h, c);
  return adopt(pixels, w, h, c);
}

cv::Mat decodeFile(const fs::path& path) { return decodeBytes(test::readText(path)); }

cv::Mat decodeGif(const fs::path& path) {
  int w = 0, h = 0, c = 0;
  unsigned char* pixels = read_image_wic(path.string(), w, h, c);
  return adopt(pixels, w, h, c);
}

using Writer = bool (*)(const std::string&, int, int, int, const unsigned char*);

bool write(Writer writer, const fs::path& path, const cv::Mat& image) {
  return writer(path.string(), image.cols, image.rows, image.channels(), image.data);
}

TEST(UpscaleImageWriters, PngAndWebpRoundTripExactly) {
  test::TempDir dir;
  const struct {
    Writer writer;
    const char* name;
    int channels;
  } cases[] = {
      {write_png_wic, "rgb.png", 3},
      {write_png_wic, "rgba.png", 4},
      {write_image_opencv, "rgb.webp", 3},
  };
  for (const auto& c : cases) {
    const cv::Mat image = randomImage(37, 23, c.channels);
    ASSERT_TRUE(write(c.writer, dir / c.name, image)) << c.name;
    EXPECT_TRUE(identical(cv::imread((dir / c.name).string(), cv::IMREAD_UNCHANGED), image)) << c.name;
    // The upscalers' own decoder always gives BGR.
    cv::Mat bgr = image;
    // For RGBA, the expected decode keeps only B, G and R: mixChannels copies channels 0, 1 and 2
    // into a new 3-channel Mat, and bgr is rebound to it, so image stays unchanged.
    if (c.channels == 4) cv::mixChannels(image, bgr = cv::Mat(image.size(), CV_8UC3), {0, 0, 1, 1, 2, 2});
    EXPECT_TRUE(identical(decodeFile(dir / c.name), bgr)) << c.name;
  }
}

TEST(UpscaleImageWriters, JpegIsNearlyLosslessAndTakesThreeChannelsOnly) {
  test::TempDir dir;
  cv::Mat image(64, 96, CV_8UC3);
  // A smooth gradient rather than noise, so that JPEG can keep it above 40 dB.
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(x * 2), static_cast<uchar>(y * 3), static_cast<uchar>((x + y) % 256));
  ASSERT_TRUE(write(write_jpeg_wic, dir / "a.jpg", image));
  const cv::Mat decoded = decodeFile(dir / "a.jpg");
  ASSERT_EQ(decoded.type(), CV_8UC3);
  EXPECT_GT(cv::PSNR(decoded, image), 40.0);

  // A 4-channel JPEG, a 1-channel PNG and a 5-channel WebP must each be refused with no file
  // created.
  EXPECT_FALSE(write(write_jpeg_wic, dir / "b.jpg", randomImage(8, 8, 4)));
  EXPECT_FALSE(fs::exists(dir / "b.jpg"));
  EXPECT_FALSE(write(write_png_wic, dir / "b.png", randomImage(8, 8, 1)));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
  const std::vector<unsigned char> five(4 * 4 * 5, 7);
  EXPECT_FALSE(write_image_opencv((dir / "b.webp").string(), 4, 4, 5, five.data()));
  EXPECT_FALSE(fs::exists(dir / "b.webp"));
}

TEST(UpscaleImageWriters, AFailedWriteLeavesNoPartialFile) {
  test::TempDir dir;
  // The target is a folder: encoding succeeds, putting the file in place fails.
  fs::create_directory(dir / "taken.png");
  EXPECT_FALSE(write(write_png_wic, dir / "taken.png", randomImage(8, 8, 3)));
  EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
  // An old file stays as it was when the new image cannot be written.
  test::writeFile(dir / "old.jpg", "old");
  EXPECT_FALSE(write(write_jpeg_wic, dir / "old.jpg", randomImage(8, 8, 4)));
  EXPECT_EQ(test::readText(dir / "old.jpg"), "old");
  EXPECT_FALSE(write(write_image_opencv, dir / "no-folder" / "a.webp", randomImage(8, 8, 3)));
  std::vector<std::string> left;
  // After the three failed writes, the folder must hold only the two entries the test made itself:
  // no temporary or partial file beside them.
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"old.jpg", "taken.png"}));
}

TEST(DecodeImageOpencv, GivesEightBitBgr) {
  test::TempDir dir;
  const cv::Mat grey = randomImage(9, 7, 1);
  cv::Mat deep(7, 9, CV_16UC3);
  // Scaling by 257 maps 0..255 onto 0..65535 exactly (255 × 257 = 65535), and the test expects the
  // 16-bit file to decode to the same 8-bit grey as the 8-bit one.
  grey.convertTo(deep, CV_16U, 257.0);
  cv::Mat deep3;
  cv::merge(std::vector<cv::Mat>{deep, deep, deep}, deep3);
  ASSERT_TRUE(cv::imwrite((dir / "grey.png").string(), grey));
  ASSERT_TRUE(cv::imwrite((dir / "deep.png").string(), deep3));

  cv::Mat grey3;
  cv::merge(std::vector<cv::Mat>{grey, grey, grey}, grey3);
  EXPECT_TRUE(identical(decodeFile(dir / "grey.png"), grey3));
  EXPECT_TRUE(identical(decodeFile(dir / "deep.png"), grey3));
}

TEST(DecodeImageOpencv, GivesNullForWhatItCannotRead) {
  test::TempDir dir;
  std::vector<unsigned char> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", randomImage(64, 64, 3), jpeg));
  const std::string cut(jpeg.begin(), jpeg.begin() + 100);  // inside the header
  test::writeFile(dir / "empty.png", "");
  test::writeFile(dir / "text.png", "not an image");
  test::GifSpec gif;
  gif.width = 2;
  gif.height = 1;
  gif.palette = {{0, 0, 0}, {255, 255, 255}};
  gif.indexes = {0, 1};
  test::writeGif(dir / "a.gif", gif);
  EXPECT_TRUE(decodeBytes(cut).empty());
  EXPECT_TRUE(decodeBytes("").empty());
  EXPECT_TRUE(decodeFile(dir / "text.png").empty());
  EXPECT_TRUE(decodeFile(dir / "a.gif").empty()) << "OpenCV has no GIF reader: the fallback reads it";
  // read_image_wic must also give null for an empty file, a non-image and a missing path.
  EXPECT_TRUE(decodeGif(dir / "empty.png").empty());
  EXPECT_TRUE(decodeGif(dir / "text.png").empty());
  EXPECT_TRUE(decodeGif(dir / "missing.gif").empty());
}

// Palette: 0 red, 1 green, 2 blue, 3 white.
const std::vector<test::GifColour> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

struct GifCase {
  const char* title;
  int transparent;
  int channels;
};

void PrintTo(const GifCase& c, std::ostream* os) { *os << c.title; }

class ReadImageGif : public testing::TestWithParam<GifCase> {};

// None gives 3 channels; Used makes index 1 transparent, so green pixels get alpha 0; Unused
// declares index 3, which no pixel uses, yet still gives 4 channels, all with alpha 255.
TEST_P(ReadImageGif, HasAlphaExactlyWhenATransparentColourIsDeclared) {
  const GifCase& c = GetParam();
  test::TempDir dir;
  test::GifSpec gif;
  gif.width = 3;
  gif.height = 2;
  gif.palette = kPalette;
  gif.indexes = {0, 1, 2, 1, 0, 1};
  gif.transparent = c.transparent;
  test::writeGif(dir / "a.gif", gif);
  const cv::Mat image = decodeGif(dir / "a.gif");
  ASSERT_EQ(image.channels(), c.channels);
  ASSERT_EQ(image.size(), cv::Size(3, 2));
  // Mirrors gif.indexes, so colour_of[i] is the palette index of pixel i in row order.
  const int colour_of[6] = {0, 1, 2, 1, 0, 1};
  for (int i = 0; i < 6; ++i) {
    // Pixels are read as packed rows in B, G, R (then alpha) order.
    const unsigned char* px = image.data + i * c.channels;
    const test::GifColour& want = kPalette[colour_of[i]];
    EXPECT_EQ(px[0], want.b);
    EXPECT_EQ(px[1], want.g);
    EXPECT_EQ(px[2], want.r);
    if (c.channels == 4) {
      EXPECT_EQ(px[3], colour_of[i] == c.transparent ? 0 : 255) << "pixel " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transparency, ReadImageGif,
                         testing::Values(GifCase{"None", -1, 3}, GifCase{"Used", 1, 4}, GifCase{"Unused", 3, 4}),
                         [](const testing::TestParamInfo<GifCase>& info) { return info.param.title; });

TEST(ReadImageWic, ReadsFrameZeroAtItsOwnSizeAndInterlacedRowsInPlace) {
  test::TempDir dir;
  std::vector<unsigned char> rows(10);
  for (int y = 0; y < 10; ++y) rows[static_cast<size_t>(y)] = static_cast<unsigned char>(y % 4);
  test::GifSpec gif;
  // The logical screen (20 × 30) is larger than the frame (1 × 10); the decoded image must take
  // the frame's size.
  gif.screen_width = 20;
  gif.screen_height = 30;
  gif.width = 1;
  gif.height = 10;
  gif.palette = kPalette;
  gif.indexes = rows;
  // The standard GIF interlace order for 10 rows: every eighth row from 0, then from 4, every
  // fourth from 2, then the odd rows.
  gif.interlaced_rows = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  test::writeGif(dir / "a.gif", gif);
  const cv::Mat image = decodeGif(dir / "a.gif");
  ASSERT_EQ(image.size(), cv::Size(1, 10));
  // Red alone tells rows apart: indexes 0 and 3 have red 255, indexes 1 and 2 have red 0, so any
  // row put in the wrong place shows up.
  for (int y = 0; y < 10; ++y) EXPECT_EQ(image.at<cv::Vec3b>(y, 0)[2], kPalette[y % 4].r) << "row " << y;
}

}  // namespace
}  // namespace zenko
