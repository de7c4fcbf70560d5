// PNG through libpng, transformed to 8-bit B, G, R as OpenCV asks libpng to:
// palettes and low-bit grey expanded, 16 bits stripped to their high byte,
// alpha (also from a transparency chunk) dropped, grey to three channels;
// then turned by the orientation of an EXIF chunk.
#include <png.h>

#include <cstring>
#include <vector>

#include "host/image/exif_orientation.h"
#include "host/image/format_decoders.h"

namespace zenko::decoders {
namespace {

struct Source {
  const unsigned char* bytes;
  std::size_t size, at;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "truncated");
  std::memcpy(out, source->bytes + source->at, length);
  source->at += length;
}

void quiet(png_structp, png_const_charp) {}

// Jumps out on an error with nothing holding a destructor.
bool readHeader(png_structp png, png_infop info, Source& source, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &source, readFromMemory);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (!withinImageBounds(width, height)) return false;
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_channels(png, info) == 3 && png_get_bit_depth(png, info) == 8;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

}  // namespace

cv::Mat decodePng(const unsigned char* bytes, std::size_t size) {
  if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, quiet);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  Source source{bytes, size, 0};
  png_uint_32 width = 0, height = 0;
  cv::Mat image;
  if (info != nullptr && readHeader(png, info, source, width, height)) {
    image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.ptr<unsigned char>(static_cast<int>(y));
    if (!readRows(png, info, rows.data())) image.release();
  }
  int orientation = 1;
  png_uint_32 exifSize = 0;
  png_bytep exif = nullptr;
  if (!image.empty() && png_get_eXIf_1(png, info, &exifSize, &exif) != 0) orientation = exifOrientation(exif, exifSize);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  applyExifOrientation(image, orientation);
  return image;
}

}  // namespace zenko::decoders
