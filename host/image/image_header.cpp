#include "host/image/image_header.h"

#include <algorithm>
#include <cstring>

#include "host/image/header_bytes.h"

namespace zenko {
namespace image_header {

using namespace std::string_view_literals;

namespace {

// Marker segments and fill bytes walked before a JPEG's frame header: real
// files have a few dozen.
constexpr int kMaxJpegSteps = 65536;

// SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool isFrameHeader(std::uint64_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

std::optional<ImageSize> pngSize(const HeaderBytes& file) {
  if (!file.has(0, "\x89PNG\r\n\x1a\n"sv) || !file.has(12, "IHDR"sv)) return std::nullopt;
  return sized(ImageFormat::Png, file.be(16, 4), file.be(20, 4));
}

std::optional<ImageSize> gifSize(const HeaderBytes& file) {
  if (!file.has(0, "GIF87a"sv) && !file.has(0, "GIF89a"sv)) return std::nullopt;
  return sized(ImageFormat::Gif, file.le(6, 2), file.le(8, 2));
}

std::optional<ImageSize> bmpSize(const HeaderBytes& file) {
  if (!file.has(0, "BM"sv)) return std::nullopt;
  const std::optional<std::uint64_t> infoSize = file.le(14, 4);
  if (infoSize == 12) return sized(ImageFormat::Bmp, file.le(18, 2), file.le(20, 2));  // the OS/2 header's 16-bit sides
  const std::optional<std::uint64_t> width = file.le(18, 4), height = file.le(22, 4);
  if (!width || !height) return std::nullopt;
  // Signed: a negative height stores the rows top down.
  const auto signedWidth = static_cast<std::int32_t>(*width);
  const auto signedHeight = static_cast<std::int32_t>(*height);
  const std::int64_t rows = signedHeight < 0 ? -static_cast<std::int64_t>(signedHeight) : signedHeight;
  return sized(ImageFormat::Bmp, signedWidth > 0 ? std::optional<std::uint64_t>(signedWidth) : std::nullopt, rows);
}

std::optional<ImageSize> webpSize(const HeaderBytes& file) {
  if (!file.has(0, "RIFF"sv) || !file.has(8, "WEBP"sv)) return std::nullopt;
  const auto plus1 = [](std::optional<std::uint64_t> v) { return v ? std::optional<std::uint64_t>(*v + 1) : v; };
  if (file.has(12, "VP8 "sv)) {
    if (!file.has(23, "\x9d\x01\x2a"sv)) return std::nullopt;
    const std::optional<std::uint64_t> width = file.le(26, 2), height = file.le(28, 2);
    if (!width || !height) return std::nullopt;
    return sized(ImageFormat::WebP, *width & 0x3fff, *height & 0x3fff);
  }
  if (file.has(12, "VP8L"sv)) {
    const std::optional<std::uint64_t> bits = file.le(21, 4);
    if (file.le(20, 1) != 0x2f || !bits) return std::nullopt;
    return sized(ImageFormat::WebP, (*bits & 0x3fff) + 1, ((*bits >> 14) & 0x3fff) + 1);
  }
  if (file.has(12, "VP8X"sv)) return sized(ImageFormat::WebP, plus1(file.le(24, 3)), plus1(file.le(27, 3)));
  return std::nullopt;
}

std::optional<ImageSize> sunRasterSize(const HeaderBytes& file) {
  if (!file.has(0, "\x59\xa6\x6a\x95"sv)) return std::nullopt;
  return sized(ImageFormat::SunRaster, file.be(4, 4), file.be(8, 4));
}

}  // namespace

std::string HeaderBytes::upTo(std::uint64_t offset, std::size_t n) const {
  std::string bytes(n, '\0');
  bytes.resize(std::min(n, read_(offset, bytes.data(), n)));
  return bytes;
}

bool HeaderBytes::has(std::uint64_t offset, std::string_view magic) const {
  return upTo(offset, magic.size()) == magic;
}

std::optional<std::uint64_t> HeaderBytes::number(std::uint64_t offset, int width, bool bigEndian) const {
  const std::string bytes = upTo(offset, static_cast<std::size_t>(width));
  if (bytes.size() != static_cast<std::size_t>(width)) return std::nullopt;
  return unpackNumber(bytes, bigEndian);
}

std::uint64_t unpackNumber(std::string_view bytes, bool bigEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = bigEndian ? i : bytes.size() - 1 - i;
    value = (value << 8) | static_cast<unsigned char>(bytes[at]);
  }
  return value;
}

std::optional<ImageSize> sized(ImageFormat format, std::optional<std::uint64_t> width,
                               std::optional<std::uint64_t> height) {
  const auto fits = [](std::optional<std::uint64_t> side) { return side && *side >= 1 && *side <= INT_MAX; };
  if (!fits(width) || !fits(height)) return std::nullopt;
  return ImageSize{*width, *height, format};
}

std::optional<ImageSize> fixedHeaderSize(const HeaderBytes& file) {
  for (auto parse : {pngSize, gifSize, bmpSize, webpSize, sunRasterSize}) {
    if (const std::optional<ImageSize> size = parse(file)) return size;
  }
  return std::nullopt;
}

std::optional<ImageSize> jpegSize(const HeaderBytes& file) {
  if (!file.has(0, "\xFF\xD8\xFF"sv)) return std::nullopt;
  std::uint64_t pos = 2;
  for (int step = 0; step < kMaxJpegSteps; ++step) {
    const std::optional<std::uint64_t> code = file.le(pos + 1, 1);
    if (file.le(pos, 1) != 0xFF || !code) return std::nullopt;
    if (*code == 0xFF) {  // a fill byte before the code
      ++pos;
      continue;
    }
    pos += 2;
    if ((*code >= 0xD0 && *code <= 0xD8) || *code == 0x01) continue;  // markers without a segment
    if (*code == 0xD9 || *code == 0xDA) return std::nullopt;          // the end, or a scan, before any frame
    const std::optional<std::uint64_t> length = file.be(pos, 2);
    if (!length || *length < 2) return std::nullopt;
    if (isFrameHeader(*code)) return sized(ImageFormat::Jpeg, file.be(pos + 5, 2), file.be(pos + 3, 2));
    pos += *length;
  }
  return std::nullopt;
}

}  // namespace image_header

std::optional<ImageSize> declaredImageSize(const ReadBytesAt& read) {
  using namespace image_header;
  const HeaderBytes file(read);
  for (auto parse : {fixedHeaderSize, jpegSize, tiffSize, jpeg2000Size, exrSize, textHeaderSize}) {
    if (const std::optional<ImageSize> size = parse(file)) return size;
  }
  return std::nullopt;
}

std::optional<ImageSize> declaredImageSize(std::string_view bytes) {
  return declaredImageSize([bytes](std::uint64_t offset, void* out, std::size_t n) -> std::size_t {
    if (offset >= bytes.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(n, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, count);
    return count;
  });
}

}  // namespace zenko
