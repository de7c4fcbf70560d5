#pragma once
// Decoders of the upscaler pipeline: image files to interleaved 8-bit pixel
// rows (B, G, R and, for BGRA, A) without gaps between rows. A result is a
// malloc'd buffer of width × height × channels bytes that the caller frees
// with free(); null when the image cannot be decoded. Stateless and
// thread-safe; nothing is printed.
#include <cstddef>
#include <string>

namespace zenko {

// Whole encoded file in memory, through OpenCV: always 3 channels (BGR);
// grey is expanded, alpha dropped, deeper samples reduced to 8 bits. A
// header declaring more than kMaxImagePixels (host/image/image_file.h) is
// refused before decoding.
unsigned char* decode_image_opencv(const unsigned char* bytes, std::size_t length, int& width, int& height,
                                   int& channels);

// The fallback for what OpenCV cannot read: GIF, frame 0 at its own size,
// at most kMaxImagePixels; only a regular file is opened.
// 4 channels (BGRA, the transparent colour at alpha 0) exactly when frame 0
// declares a transparent colour, used or not; 3 otherwise.
unsigned char* read_image_wic(const std::string& path, int& width, int& height, int& channels);

}  // namespace zenko
