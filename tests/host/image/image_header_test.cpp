// The sizes image headers declare, read before decoding: every format the
// decoders read, as their own encoders write it and as other writers may,
// and headers no decoder could size.
#include "host/image/image_header.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "host/image/image_file.h"
#include "tests/host/image/image_bytes.h"

namespace zenko {
namespace {

using namespace std::string_literals;
using test::be;
using test::le;

constexpr int kWidth = 67;
constexpr int kHeight = 41;

bool declares(const std::string& bytes, std::uint64_t width, std::uint64_t height) {
  const std::optional<ImageSize> size = declaredImageSize(bytes);
  return size && size->width == width && size->height == height;
}

std::string encoded(const char* extension, const cv::Mat& image, const std::vector<int>& params = {}) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, params)) << extension;
  return {bytes.begin(), bytes.end()};
}

TEST(DeclaredImageSize, ReadsEveryFormatAsTheDecodersOwnEncodersWriteIt) {
  cv::Mat colour(kHeight, kWidth, CV_8UC3);
  cv::randu(colour, 0, 255);
  cv::Mat grey(kHeight, kWidth, CV_8UC1);
  cv::randu(grey, 0, 255);
  const struct {
    const char* extension;
    const cv::Mat& image;
    std::vector<int> params;
  } cases[] = {
      {".png", colour, {}},  {".jpg", colour, {}},  {".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
      {".bmp", colour, {}},  {".webp", colour, {}}, {".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}},
      {".tiff", colour, {}}, {".pbm", grey, {}},    {".pgm", grey, {}},
      {".ppm", colour, {}},  {".pam", colour, {}},  {".pfm", colour, {}},
      {".ras", colour, {}},  {".hdr", colour, {}},  {".jp2", colour, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + (c.params.empty() ? "" : " with parameters"));
    const std::string bytes = encoded(c.extension, c.image, c.params);
    EXPECT_TRUE(declares(bytes, kWidth, kHeight));
    // What the header says is what the decoder makes.
    cv::Mat decoded;
    ASSERT_TRUE(decodeImageBytes(bytes, cv::IMREAD_COLOR, decoded));
    EXPECT_EQ(decoded.size(), cv::Size(kWidth, kHeight));
  }
}

TEST(DeclaredImageSize, ReadsHeadersOtherWritersMake) {
  const std::string jpeg = encoded(".jpg", cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(10, 200, 30)));
  // Metadata and fill bytes before the frame header.
  const std::string jpegWithMetadata =
      jpeg.substr(0, 2) + "\xFF\xE1" + be(60002, 2) + std::string(60000, 'x') + "\xFF\xFF" + jpeg.substr(2);
  // TIFF fields: tag, type (3 SHORT, 4 LONG, 16 LONG8), count, value.
  const std::string tiffEntries = le(256, 2) + le(3, 2) + le(1, 4) + le(kWidth, 4) +  //
                                  le(257, 2) + le(4, 2) + le(1, 4) + le(kHeight, 4);
  const std::string exrHeader = "\x76\x2f\x31\x01\x02\0\0\0"s + "channels" + '\0' + "chlist" + '\0' + le(1, 4) + '\0' +
                                "dataWindow" + '\0' + "box2i" + '\0' + le(16, 4) + le(-5, 4) + le(3, 4) +
                                le(kWidth - 6, 4) + le(kHeight + 2, 4) + '\0';
  const std::string codestream =
      "\xFF\x4F\xFF\x51" + be(41, 2) + be(0, 2) + be(kWidth + 7, 4) + be(kHeight + 9, 4) + be(7, 4) + be(9, 4);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"JPEG with metadata first", jpegWithMetadata},
      {"GIF", "GIF89a" + le(kWidth, 2) + le(kHeight, 2) + std::string(20, '\0')},
      {"WebP with extensions",
       "RIFF" + le(30, 4) + "WEBPVP8X" + le(10, 4) + le(0, 4) + le(kWidth - 1, 3) + le(kHeight - 1, 3)},
      {"TIFF little-endian, directory at the end", "II*\0"s + le(16, 4) + std::string(8, 'p') + le(2, 2) + tiffEntries},
      {"TIFF big-endian", "MM\0*"s + be(8, 4) + be(2, 2) + be(256, 2) + be(4, 2) + be(1, 4) + be(kWidth, 4) +
                              be(257, 2) + be(3, 2) + be(1, 4) + be(kHeight, 2) + be(0, 2)},
      {"BigTIFF", "II+\0"s + le(8, 2) + le(0, 2) + le(16, 8) + le(2, 8) + le(256, 2) + le(16, 2) + le(1, 8) +
                      le(kWidth, 8) + le(257, 2) + le(3, 2) + le(1, 8) + le(kHeight, 8)},
      {"JPEG 2000 codestream, offset image area", codestream},
      {"JP2 with a 64-bit box length",
       "\0\0\0\x0cjP  \r\n\x87\n"s + be(1, 4) + "jp2c" + be(16 + codestream.size(), 8) + codestream},
      {"OpenEXR", exrHeader},
      {"BMP, OS/2 header", "BM" + le(0, 12) + le(12, 4) + le(kWidth, 2) + le(kHeight, 2)},
      {"BMP, rows top down", "BM" + le(0, 12) + le(40, 4) + le(kWidth, 4) + le(-kHeight, 4)},
      {"PPM with comments", "P6 # made by hand\n# one more\n 67\n41 255\n"},
      {"PFM grey", "Pf\n67 41\n-1.0\n"},
      {"Radiance HDR", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 41 +X 67\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(declares(c.bytes, kWidth, kHeight)) << c.what;
  }
}

TEST(DeclaredImageSize, HeadersNoDecoderCouldSizeGiveNone) {
  const std::string png = encoded(".png", cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(7)));
  const std::string pngPrefix = png.substr(0, 16);
  const std::string jp2Signature("\0\0\0\x0cjP  \r\n\x87\n", 12);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"no image at all", "hello, world: not a picture"},
      {"PNG cut inside its header", png.substr(0, 20)},
      {"PNG 0 pixels wide", pngPrefix + be(0, 4) + be(kHeight, 4)},
      {"PNG wider than any decoder goes", pngPrefix + be(std::uint64_t(INT_MAX) + 1, 4) + be(1, 4)},
      {"BMP height INT_MIN", "BM" + le(0, 12) + le(40, 4) + le(kWidth, 4) + le(INT_MIN, 4)},
      {"BMP of negative width", "BM" + le(0, 12) + le(40, 4) + le(-kWidth, 4) + le(kHeight, 4)},
      {"JPEG whose scan comes before any frame", std::string("\xFF\xD8\xFF\xDA") + be(8, 2) + std::string(6, '\0')},
      {"JPEG segment shorter than its length field", std::string("\xFF\xD8\xFF\xE0") + be(1, 2)},
      {"JPEG without a marker where one belongs", std::string("\xFF\xD8\xFF\xE0") + be(4, 2) + "ab" + "cd"},
      {"TIFF directory past the end", "II*\0"s + le(1 << 30, 4)},
      {"TIFF size as text", "II*\0"s + le(8, 4) + le(1, 2) + le(256, 2) + le(2, 2) + le(1, 4) + "67\0\0"s},
      {"JP2 ending before its codestream", jp2Signature + be(0, 4) + "jp2h"},
      {"JP2 box shorter than its header", jp2Signature + be(4, 4) + "jp2h"},
      {"OpenEXR data window of another type",
       "\x76\x2f\x31\x01\x02\0\0\0"s + "dataWindow" + '\0' + "box2f" + '\0' + le(16, 4) + le(0, 16)},
      {"OpenEXR header without a data window", "\x76\x2f\x31\x01\x02\0\0\0"s + '\0'},
      {"PGM of 0 rows", "P5 67 0 255\n"},
      {"PPM side longer than any decoder goes", "P6 99999999999 41 255\n"},
      {"PPM side that is no number", "P6 67 4x1 255\n"},
      {"HDR without its resolution", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 67 -Y 41\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declaredImageSize(c.bytes), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace zenko
