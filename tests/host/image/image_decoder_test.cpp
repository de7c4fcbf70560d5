// Image files decoded without OpenCV's codecs give the pixels OpenCV's
// decoder gives (cv::imdecode with cv::IMREAD_COLOR), file by file over a
// table of the kinds each format comes in; what the decoders leave alone
// still reads as OpenCV reads it.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <webp/mux.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host/image/format_decoders.h"
#include "host/image/image_file.h"
#include "host/image/image_decoder.h"
#include "host/image/opencv_codecs.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using Bytes = std::vector<unsigned char>;
using Decoder = cv::Mat (*)(const unsigned char*, std::size_t);

// Odd sizes, so that blocks, chroma pairs and transposes all show at the edges.
constexpr int kWidth = 61, kHeight = 37;

// Gradients with a little texture in every channel; 16-bit values use the
// low byte too, so that cutting them to 8 bits the wrong way shows.
cv::Mat picture(int depth, int channels) {
  cv::Mat image(kHeight, kWidth, CV_MAKETYPE(depth, channels));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int v = (x * 4 + y * 3 + c * 50 + ((x * 7 + y * 13 + c) % 11) * 5) % 256;
        if (depth == CV_8U)
          image.ptr<unsigned char>(y)[x * channels + c] = static_cast<unsigned char>(v);
        else
          image.ptr<unsigned short>(y)[x * channels + c] = static_cast<unsigned short>(v * 257 + (x * 31 + y) % 256);
      }
    }
  }
  return image;
}

Bytes encode(const std::string& extension, const cv::Mat& image, const std::vector<int>& params = {}) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, params)) << extension;
  return bytes;
}

// An APP1 segment with an EXIF block holding `orientation`, put right after
// the JPEG's start marker.
Bytes withExifOrientation(Bytes jpeg, int orientation) {
  const unsigned char tiff[] = {'I',
                                'I',
                                42,
                                0,
                                8,
                                0,
                                0,
                                0,  // little-endian, first directory at 8
                                1,
                                0,  // one entry
                                0x12,
                                0x01,
                                3,
                                0,
                                1,
                                0,
                                0,
                                0,  // orientation, SHORT, count 1
                                static_cast<unsigned char>(orientation),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0};  // no next directory
  Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), std::begin(tiff), std::end(tiff));
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<unsigned char>(length >> 8);
  segment[3] = static_cast<unsigned char>(length);
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// PNG kinds OpenCV does not write: palettes with transparency, grey with
// alpha, interlaced rows, an EXIF chunk.
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

Bytes pngWith(int colourType, int depth, bool interlaced, const std::function<void(png_structp, png_infop)>& extra,
              const std::function<void(int y, png_bytep row)>& fill) {
  Bytes bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, appendToBytes, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (extra) extra(png, info);
  png_write_info(png, info);
  std::vector<std::vector<png_byte>> rows(kHeight, std::vector<png_byte>(png_get_rowbytes(png, info)));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < kHeight; ++y) {
    fill(y, rows[static_cast<std::size_t>(y)].data());
    pointers.push_back(rows[static_cast<std::size_t>(y)].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

Bytes palettePng() {
  return pngWith(
      PNG_COLOR_TYPE_PALETTE, 8, false,
      [](png_structp png, png_infop info) {
        static png_color palette[16];
        static png_byte alpha[16];
        for (int i = 0; i < 16; ++i) {
          palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                        static_cast<png_byte>(i * 5)};
          alpha[i] = static_cast<png_byte>(i * 17);
        }
        png_set_PLTE(png, info, palette, 16);
        png_set_tRNS(png, info, alpha, 16, nullptr);
      },
      [](int y, png_bytep row) {
        for (int x = 0; x < kWidth; ++x) row[x] = static_cast<png_byte>((x + y) % 16);
      });
}

Bytes greyAlphaPng(bool interlaced) {
  return pngWith(PNG_COLOR_TYPE_GRAY_ALPHA, 8, interlaced, nullptr, [](int y, png_bytep row) {
    for (int x = 0; x < kWidth; ++x)
      row[2 * x] = static_cast<png_byte>(x * 4 + y), row[2 * x + 1] = static_cast<png_byte>(x * y);
  });
}

Bytes greyTwoBitPng() {
  return pngWith(PNG_COLOR_TYPE_GRAY, 2, false, nullptr, [](int y, png_bytep row) {
    for (int x = 0; x < kWidth; x += 4) row[x / 4] = static_cast<png_byte>((x * 37 + y * 11) % 256);
  });
}

Bytes pngWithExif(int orientation) {
  return pngWith(
      PNG_COLOR_TYPE_RGB, 8, false,
      [orientation](png_structp png, png_infop info) {
        static png_byte exif[26];
        const png_byte block[] = {
            'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<png_byte>(orientation),
            0,   0,   0,  0, 0, 0, 0};
        std::copy(std::begin(block), std::end(block), exif);
        png_set_eXIf_1(png, info, sizeof exif, exif);
      },
      [](int y, png_bytep row) {
        for (int x = 0; x < kWidth * 3; ++x) row[x] = static_cast<png_byte>(x * 3 + y * 5);
      });
}

// A WebP file with an EXIF chunk holding `orientation`.
Bytes webpWithExif(const Bytes& webp, int orientation) {
  const Bytes exif = withExifOrientation({0xFF, 0xD8}, orientation);  // the block sits after the segment header
  WebPData image{webp.data(), webp.size()}, chunk{exif.data() + 12, exif.size() - 12}, out{};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  EXPECT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
  EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
  Bytes bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return bytes;
}

// TIFF kinds OpenCV does not write: one bit a pixel as scanned pages come
// (white is zero), a palette, an orientation other than top-left.
struct TiffSpec {
  int bits, samples, photometric, orientation;
};

Bytes tiffWith(const TiffSpec& spec, const test::TempDir& dir) {
  const std::filesystem::path path = dir / "page.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  std::vector<std::uint16_t> map(1u << spec.bits);
  if (spec.photometric == PHOTOMETRIC_PALETTE) {
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 4111);
    std::vector<std::uint16_t> green(map.rbegin(), map.rend()), blue(map.size(), 30000);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), green.data(), blue.data());
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  for (int y = 0; y < kHeight; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>((i * 29 + y * 7) ^ (y * 3));
    TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tif);
  const std::string text = test::readText(path);
  return Bytes(text.begin(), text.end());
}

Bytes twoPageTiff(const test::TempDir& dir) {
  const std::filesystem::path path = dir / "pages.tif";
  EXPECT_TRUE(cv::imwritemulti(path.string(),
                               std::vector<cv::Mat>{picture(CV_8U, 3), cv::Mat(20, 30, CV_8UC3, cv::Scalar(1, 2, 3))}));
  const std::string text = test::readText(path);
  return Bytes(text.begin(), text.end());
}

// What every part of the service decodes files with (image_file.h).
cv::Mat throughImageFile(const unsigned char* bytes, std::size_t size) {
  cv::Mat image;
  decodeImageBytes(std::string_view(reinterpret_cast<const char*>(bytes), size), cv::IMREAD_COLOR, image);
  return image;
}

void expectSamePixels(const Bytes& file, Decoder decoder, const std::string& what) {
  const cv::Mat expected = cv::imdecode(file, cv::IMREAD_COLOR);
  ASSERT_FALSE(expected.empty()) << what << ": OpenCV reads it";
  const cv::Mat ours = decoder(file.data(), file.size());
  ASSERT_FALSE(ours.empty()) << what << ": our decoder takes it";
  ASSERT_EQ(ours.type(), CV_8UC3) << what;
  ASSERT_EQ(ours.size(), expected.size()) << what;
  EXPECT_EQ(cv::norm(ours, expected, cv::NORM_INF), 0) << what;
}

TEST(ImageDecoders, GiveOpenCvsPixelsForEveryKindOfFile) {
  test::TempDir dir;
  const cv::Mat colour = picture(CV_8U, 3);
  const struct {
    std::string what;
    Bytes file;
    Decoder decoder;
  } cases[] = {
      {"JPEG colour", encode(".jpg", colour, {cv::IMWRITE_JPEG_QUALITY, 90}), decoders::decodeJpeg},
      {"JPEG progressive", encode(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), decoders::decodeJpeg},
      {"JPEG grey", encode(".jpg", picture(CV_8U, 1)), decoders::decodeJpeg},
      {"PNG colour", encode(".png", colour), decoders::decodePng},
      {"PNG with alpha", encode(".png", picture(CV_8U, 4)), decoders::decodePng},
      {"PNG grey", encode(".png", picture(CV_8U, 1)), decoders::decodePng},
      {"PNG 16-bit colour", encode(".png", picture(CV_16U, 3)), decoders::decodePng},
      {"PNG 16-bit with alpha", encode(".png", picture(CV_16U, 4)), decoders::decodePng},
      {"PNG 16-bit grey", encode(".png", picture(CV_16U, 1)), decoders::decodePng},
      {"PNG one bit", encode(".png", picture(CV_8U, 1) > 128, {cv::IMWRITE_PNG_BILEVEL, 1}), decoders::decodePng},
      {"PNG two-bit grey", greyTwoBitPng(), decoders::decodePng},
      {"PNG palette with transparency", palettePng(), decoders::decodePng},
      {"PNG grey with alpha", greyAlphaPng(false), decoders::decodePng},
      {"PNG interlaced", greyAlphaPng(true), decoders::decodePng},
      {"PNG with an EXIF orientation", pngWithExif(6), decoders::decodePng},
      {"TIFF colour", encode(".tif", colour), decoders::decodeTiff},
      {"TIFF with alpha", encode(".tif", picture(CV_8U, 4)), decoders::decodeTiff},
      {"TIFF grey", encode(".tif", picture(CV_8U, 1)), decoders::decodeTiff},
      {"TIFF 16-bit colour", encode(".tif", picture(CV_16U, 3)), decoders::decodeTiff},
      {"TIFF 16-bit grey", encode(".tif", picture(CV_16U, 1)), decoders::decodeTiff},
      {"TIFF LZW", encode(".tif", colour, {cv::IMWRITE_TIFF_COMPRESSION, 5}), decoders::decodeTiff},
      {"TIFF one bit, white is zero", tiffWith({1, 1, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT}, dir),
       decoders::decodeTiff},
      {"TIFF palette", tiffWith({8, 1, PHOTOMETRIC_PALETTE, ORIENTATION_TOPLEFT}, dir), decoders::decodeTiff},
      {"TIFF first of two pages", twoPageTiff(dir), decoders::decodeTiff},
      {"WebP lossy", encode(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 80}), decoders::decodeWebp},
      {"WebP lossless", encode(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}), decoders::decodeWebp},
      {"WebP with alpha", encode(".webp", picture(CV_8U, 4), {cv::IMWRITE_WEBP_QUALITY, 101}), decoders::decodeWebp},
      {"WebP with an EXIF orientation", webpWithExif(encode(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}), 6),
       decoders::decodeWebp},
  };
  for (const auto& c : cases) {
    expectSamePixels(c.file, c.decoder, c.what);
    expectSamePixels(c.file, decodeColorImage, c.what + " (by its format)");
    expectSamePixels(c.file, throughImageFile, c.what + " (image file bytes)");
  }
}

TEST(ImageDecoders, JpegTurnsByItsExifOrientationAsOpenCvDoes) {
  const Bytes plain = encode(".jpg", picture(CV_8U, 3), {cv::IMWRITE_JPEG_QUALITY, 95});
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const Bytes file = withExifOrientation(plain, orientation);
    expectSamePixels(file, decoders::decodeJpeg, "orientation " + std::to_string(orientation));
  }
  const cv::Mat turned =
      decoders::decodeJpeg(withExifOrientation(plain, 6).data(), withExifOrientation(plain, 6).size());
  EXPECT_EQ(turned.size(), cv::Size(kHeight, kWidth)) << "a quarter turn";
}

// Kinds the decoders leave to OpenCV, and files that are no image.
TEST(ImageDecoders, WhatTheyLeaveAloneReadsAsOpenCvReadsIt) {
  test::TempDir dir;
  const struct {
    std::string what;
    Bytes file;
    Decoder decoder;  // the format's decoder, which must give it up
  } cases[] = {
      {"BMP", encode(".bmp", picture(CV_8U, 3)), nullptr},
      {"TIFF upside down", tiffWith({8, 3, PHOTOMETRIC_RGB, ORIENTATION_BOTRIGHT}, dir), decoders::decodeTiff},
  };
  for (const auto& c : cases) {
    if (c.decoder != nullptr) EXPECT_TRUE(c.decoder(c.file.data(), c.file.size()).empty()) << c.what;
    expectSamePixels(c.file, decodeColorImageAnyFormat, c.what);
    expectSamePixels(c.file, throughImageFile, c.what + " (image file bytes)");
  }
  EXPECT_TRUE(cvcodecs::loaded()) << "OpenCV's codecs were loaded for them";

  Bytes cut = encode(".png", picture(CV_8U, 3));
  cut.resize(cut.size() / 2);
  const Bytes notAnImage = {'h', 'e', 'l', 'l', 'o'};
  for (const Bytes& file : {cut, notAnImage, Bytes{0xFF, 0xD8, 0xFF}}) {
    const cv::Mat expected = cv::imdecode(file, cv::IMREAD_COLOR);
    const cv::Mat ours = decodeColorImageAnyFormat(file.data(), file.size());
    EXPECT_EQ(ours.empty(), expected.empty());
    if (!expected.empty()) EXPECT_EQ(cv::norm(ours, expected, cv::NORM_INF), 0);
  }
  EXPECT_TRUE(decodeColorImageAnyFormat(nullptr, 0).empty());
}

}  // namespace
}  // namespace zenko
