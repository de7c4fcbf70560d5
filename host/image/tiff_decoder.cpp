// TIFF through libtiff's RGBA interface, which OpenCV uses for every 8-bit
// result: any photometric interpretation, bit depth and compression that
// libtiff can turn into 8-bit RGBA; the first page only. Pages with an
// orientation other than the usual top-left are left to OpenCV, which reads
// them strip by strip.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/image/format_decoders.h"

namespace zenko::decoders {
namespace {

struct Source {
  const unsigned char* bytes;
  toff_t size, at;
};

tsize_t readProc(thandle_t handle, tdata_t out, tsize_t length) {
  auto* s = static_cast<Source*>(handle);
  const toff_t n = std::min<toff_t>(static_cast<toff_t>(length), s->at < s->size ? s->size - s->at : 0);
  std::memcpy(out, s->bytes + s->at, n);
  s->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<Source*>(handle);
  const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
  s->at = base + offset;
  return s->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<Source*>(handle)->size; }

// libtiff reports through process-wide handlers; damaged files are answered
// by the result, not by messages.
void quiet(const char*, const char*, va_list) {}

}  // namespace

cv::Mat decodeTiff(const unsigned char* bytes, std::size_t size) {
  if (size < 8 || (std::memcmp(bytes, "II*\0", 4) != 0 && std::memcmp(bytes, "MM\0*", 4) != 0 &&
                   std::memcmp(bytes, "II+\0", 4) != 0 && std::memcmp(bytes, "MM\0+", 4) != 0))
    return {};
  TIFFSetErrorHandler(quiet);
  TIFFSetWarningHandler(quiet);
  Source source{bytes, size, 0};
  TIFF* tif =
      TIFFClientOpen("memory", "rm", &source, readProc, writeProc, seekProc, closeProc, sizeProc, nullptr, nullptr);
  if (tif == nullptr) return {};
  cv::Mat image;
  std::uint32_t width = 0, height = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  char message[1024];
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1 &&
      withinImageBounds(width, height) && TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation) == 1 &&
      orientation == ORIENTATION_TOPLEFT && TIFFRGBAImageOK(tif, message) == 1) {
    std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
    if (TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 1) == 1) {
      image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
      const std::uint32_t* pixel = rgba.data();
      for (std::uint32_t y = 0; y < height; ++y) {
        unsigned char* out = image.ptr<unsigned char>(static_cast<int>(y));
        for (std::uint32_t x = 0; x < width; ++x, ++pixel, out += 3) {
          out[0] = static_cast<unsigned char>(TIFFGetB(*pixel));
          out[1] = static_cast<unsigned char>(TIFFGetG(*pixel));
          out[2] = static_cast<unsigned char>(TIFFGetR(*pixel));
        }
      }
    }
  }
  TIFFClose(tif);
  return image;
}

}  // namespace zenko::decoders
