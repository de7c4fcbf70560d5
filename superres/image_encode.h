#pragma once
// Writers of the upscaler pipeline: interleaved 8-bit rows (B, G, R and, for
// BGRA, A) of width × channels bytes each, to an image file. Each encodes in
// memory and replaces the file through a temporary file beside it, so a
// failed write leaves no partial file and an old file unchanged. True when
// the file was written. Stateless and thread-safe; nothing is printed.
#include <string>

namespace zenko {

// 1 to 4 channels; the format follows the path's extension (the savers use
// it for WebP, which is written lossless).
bool write_image_opencv(const std::string& path, int width, int height, int channels, const unsigned char* pixels);

// 3 channels as an RGB PNG, 4 as RGBA.
bool write_png_wic(const std::string& path, int width, int height, int channels, const unsigned char* pixels);

// 3 channels only, at the highest quality.
bool write_jpeg_wic(const std::string& path, int width, int height, int channels, const unsigned char* pixels);

}  // namespace zenko
