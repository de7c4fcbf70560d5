#pragma once
// Image files as every part of the service reads them: through the
// regular-file check (a FIFO, device or folder at the path is neither opened
// for waiting nor read), bounded in bytes before anything is read, and
// bounded in pixels by the header (image_header.h) before anything is
// decoded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "host/image/image_header.h"

namespace zenko {

// The most bytes read from an image file: what the decoder takes as one
// block (2 GiB - 1).
inline constexpr std::uint64_t kMaxImageFileBytes = 0x7fffffff;
// The most pixels an image may declare: a 20000 x 20000 picture, 1.2 GB
// decoded as 8-bit BGR.
inline constexpr std::uint64_t kMaxImagePixels = 400'000'000;

// The size that `bytes` declare when it is of a known format and within
// kMaxImagePixels.
std::optional<ImageSize> boundedImageSize(std::string_view bytes);

// The whole file at `path` when it is a regular file of at most
// kMaxImageFileBytes whose header declares an image within kMaxImagePixels;
// the header is read first, the rest only then. None otherwise.
std::optional<std::string> readImageFileBytes(const std::filesystem::path& path);

// cv::imdecode of `bytes` with `flags` into `image` when boundedImageSize
// accepts them (in colour, the common formats through their own decoders,
// image_decoder.h; OpenCV's codecs are loaded only for the rest). `image` keeps its memory when it already has the
// decoded size and type. False, with `image` empty, for anything else: another format, a header past the bounds, a
// decoder error.
bool decodeImageBytes(std::string_view bytes, int flags, cv::Mat& image);

// readImageFileBytes, then decodeImageBytes: the file's image, or an empty
// matrix.
cv::Mat readImageFile(const std::filesystem::path& path, int flags);

// Encodes `image` as `format` ("png", "jpg", "webp", ...; empty takes the
// path's extension the way cv::imwrite does: the text after its last '.')
// with the encoder's `params`, and replaces the file at `path` with it
// through a temporary file renamed into place: whatever sat at the path, a
// FIFO included, is replaced, never opened. False when the encoder gives
// nothing or the file cannot be written; the encoder's errors (a format it
// does not know, an image it cannot take) are thrown as cv::imwrite throws
// them.
bool writeImageFile(const std::filesystem::path& path, const cv::Mat& image, std::string_view format = {},
                    const std::vector<int>& params = {});

}  // namespace zenko
