// JPEG through libjpeg-turbo: colour straight to B, G, R, grey replicated,
// the EXIF orientation applied. CMYK and YCCK files are left to OpenCV.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstring>
#include <vector>

#include "host/image/exif_orientation.h"
#include "host/image/format_decoders.h"

namespace zenko::decoders {
namespace {

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
// Warnings (a file cut short, for one) leave the pixels decoded so far, as OpenCV does.
void quiet(j_common_ptr, int) {}

int orientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return exifOrientation(m->data + 6, m->data_length - 6);
  }
  return 1;
}

// The steps that may jump out on an error hold nothing with a destructor.
bool readHeader(jpeg_decompress_struct& info, ErrorJump& error, const unsigned char* bytes, std::size_t size) {
  if (setjmp(error.jump) != 0) return false;
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  if (info.num_components != 1 && info.num_components != 3) return false;
  if (!withinImageBounds(info.image_width, info.image_height)) return false;
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  return true;
}

bool readRows(jpeg_decompress_struct& info, ErrorJump& error, unsigned char* pixels, std::size_t step) {
  if (setjmp(error.jump) != 0) return false;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + info.output_scanline * step;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

cv::Mat decodeJpeg(const unsigned char* bytes, std::size_t size) {
  if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return {};
  jpeg_decompress_struct info{};
  ErrorJump error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jumpOut;
  error.manager.emit_message = quiet;
  jpeg_create_decompress(&info);
  cv::Mat image;
  int orientation = 1;
  if (readHeader(info, error, bytes, size)) {
    // The saved markers last only until the decompression finishes.
    orientation = orientationOf(info);
    image.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                 CV_8UC(info.output_components));
    if (!readRows(info, error, image.data, image.step)) image.release();
  }
  jpeg_destroy_decompress(&info);
  if (image.empty()) return image;
  if (image.channels() == 1) cv::merge(std::vector<cv::Mat>{image, image, image}, image);
  applyExifOrientation(image, orientation);
  return image;
}

}  // namespace zenko::decoders
