#pragma once
// The pixel size that an image file declares in its header, read before
// anything is decoded: a small file can declare a picture that would take
// gigabytes to decode, and that is known from its first bytes.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace zenko {

enum class ImageFormat { Png, Jpeg, Gif, Bmp, WebP, Tiff, Jpeg2000, OpenExr, Portable, SunRaster, RadianceHdr };

struct ImageSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  ImageFormat format = ImageFormat::Png;
  // Each side is at most INT_MAX, so the product cannot wrap.
  std::uint64_t pixels() const { return width * height; }
};

// Reads up to `n` bytes at `offset` of a file into `out`: the count read,
// fewer than `n` only where the file ends (or cannot be read).
using ReadBytesAt = std::function<std::size_t(std::uint64_t offset, void* out, std::size_t n)>;

// The width and height in the header of a file of a format the decoders
// read: PNG, JPEG, GIF, BMP, WebP, TIFF and BigTIFF, JPEG 2000 (codestream
// or JP2, from the codestream's own header), OpenEXR, PBM/PGM/PPM, PAM,
// PFM, Sun raster and Radiance HDR. None for any other file, for a header
// that is cut short or damaged, and for a side of 0 or above INT_MAX.
std::optional<ImageSize> declaredImageSize(const ReadBytesAt& read);
std::optional<ImageSize> declaredImageSize(std::string_view bytes);

}  // namespace zenko
