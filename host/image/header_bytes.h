#pragma once
// What the header parsers of image_header.cpp share: a reader of numbers
// and magic texts at any offset of a file, and the parsers of each family
// of formats. Each parser answers none for a file of another format.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/image/image_header.h"

namespace zenko::image_header {

class HeaderBytes {
 public:
  explicit HeaderBytes(const ReadBytesAt& read) : read_(read) {}

  // The bytes at `offset`, at most `n` (fewer where the file ends).
  std::string upTo(std::uint64_t offset, std::size_t n) const;
  // True when the file holds `magic` at `offset`.
  bool has(std::uint64_t offset, std::string_view magic) const;
  // The unsigned number of `width` bytes (1 to 8) at `offset`; none where
  // the file ends first.
  std::optional<std::uint64_t> number(std::uint64_t offset, int width, bool bigEndian) const;
  std::optional<std::uint64_t> be(std::uint64_t offset, int width) const { return number(offset, width, true); }
  std::optional<std::uint64_t> le(std::uint64_t offset, int width) const { return number(offset, width, false); }

 private:
  const ReadBytesAt& read_;
};

// The unsigned number that `bytes` (at most 8) hold in the given order.
std::uint64_t unpackNumber(std::string_view bytes, bool bigEndian);

// The size when both sides are read and each is 1 to INT_MAX.
std::optional<ImageSize> sized(ImageFormat format, std::optional<std::uint64_t> width,
                               std::optional<std::uint64_t> height);

// PNG, GIF, BMP, WebP and Sun raster: sizes at fixed places.
std::optional<ImageSize> fixedHeaderSize(const HeaderBytes& file);
// JPEG: the first frame header among the marker segments.
std::optional<ImageSize> jpegSize(const HeaderBytes& file);
// TIFF and BigTIFF: the first image directory.
std::optional<ImageSize> tiffSize(const HeaderBytes& file);
// JPEG 2000: the codestream's size header, bare or in a JP2 box.
std::optional<ImageSize> jpeg2000Size(const HeaderBytes& file);
// OpenEXR: the data window among the header attributes.
std::optional<ImageSize> exrSize(const HeaderBytes& file);
// PBM, PGM, PPM, PAM, PFM and Radiance HDR: sizes written as text.
std::optional<ImageSize> textHeaderSize(const HeaderBytes& file);

}  // namespace zenko::image_header
