// Header parsers of the formats whose size sits in a directory or a box:
// TIFF, JPEG 2000 and OpenEXR.
#include <limits>
#include <string>

#include "host/image/header_bytes.h"

namespace zenko::image_header {

using namespace std::string_view_literals;

namespace {

// A TIFF directory's entries are counted in 16 bits; BigTIFF's in 64.
constexpr std::uint64_t kMaxTiffEntries = 65535;
constexpr int kTiffImageWidth = 256;
constexpr int kTiffImageLength = 257;
// TIFF field types that may hold a size.
constexpr int kTiffShort = 3;
constexpr int kTiffLong = 4;
constexpr int kTiffLong8 = 16;

// Boxes walked before a JP2 file's codestream, and attributes read before
// an OpenEXR header's data window: real files have a handful.
constexpr int kMaxJp2Boxes = 1024;
constexpr int kMaxExrAttributes = 1024;
// An OpenEXR attribute's name and type name, with their NUL.
constexpr std::size_t kMaxExrName = 256;

// How a TIFF file's first directory is laid out: classic TIFF or BigTIFF,
// in either byte order.
struct TiffLayout {
  bool bigEndian = false;
  bool big = false;  // BigTIFF
  int countWidth = 2;
  std::size_t entryWidth = 12;
  std::size_t valueAt = 8;  // the value's place in an entry
};

std::optional<TiffLayout> tiffLayout(const HeaderBytes& file) {
  TiffLayout layout;
  if (file.has(0, "MM\0*"sv) || file.has(0, "MM\0+"sv)) {
    layout.bigEndian = true;
  } else if (!file.has(0, "II*\0"sv) && !file.has(0, "II+\0"sv)) {
    return std::nullopt;
  }
  layout.big = file.has(2, layout.bigEndian ? "\0+"sv : "+\0"sv);
  if (layout.big) {
    layout.countWidth = 8;
    layout.entryWidth = 20;
    layout.valueAt = 12;
  }
  return layout;
}

// The first directory's entries, all of them.
std::optional<std::string> tiffEntries(const HeaderBytes& file, const TiffLayout& layout) {
  const auto number = [&](std::uint64_t offset, int width) { return file.number(offset, width, layout.bigEndian); };
  // BigTIFF states its offset width (8) before the first directory's offset.
  if (layout.big && (number(4, 2) != 8 || number(6, 2) != 0)) return std::nullopt;
  const std::optional<std::uint64_t> directory = layout.big ? number(8, 8) : number(4, 4);
  if (!directory || *directory > std::numeric_limits<std::uint64_t>::max() - layout.countWidth) return std::nullopt;
  const std::optional<std::uint64_t> count = number(*directory, layout.countWidth);
  if (!count || *count == 0 || *count > kMaxTiffEntries) return std::nullopt;
  std::string entries = file.upTo(*directory + layout.countWidth, static_cast<std::size_t>(*count) * layout.entryWidth);
  if (entries.size() != *count * layout.entryWidth) return std::nullopt;
  return entries;
}

// The size an entry holds; none for a field type that holds no size.
std::optional<std::uint64_t> tiffSizeValue(std::string_view entry, const TiffLayout& layout) {
  const std::uint64_t type = unpackNumber(entry.substr(2, 2), layout.bigEndian);
  std::size_t valueWidth = 0;
  if (type == kTiffShort) valueWidth = 2;
  if (type == kTiffLong) valueWidth = 4;
  if (type == kTiffLong8 && layout.big) valueWidth = 8;
  if (valueWidth == 0) return std::nullopt;
  return unpackNumber(entry.substr(layout.valueAt, valueWidth), layout.bigEndian);
}

// The size a JPEG 2000 codestream's SIZ segment gives at `at`: the image
// area from its offset to its far corner.
std::optional<ImageSize> codestreamSize(const HeaderBytes& file, std::uint64_t at) {
  if (!file.has(at, "\xFF\x4F\xFF\x51"sv)) return std::nullopt;
  const std::optional<std::uint64_t> right = file.be(at + 8, 4), bottom = file.be(at + 12, 4);
  const std::optional<std::uint64_t> left = file.be(at + 16, 4), top = file.be(at + 20, 4);
  if (!right || !bottom || !left || !top || *right <= *left || *bottom <= *top) return std::nullopt;
  return sized(ImageFormat::Jpeg2000, *right - *left, *bottom - *top);
}

// The NUL-ended text at `pos`, of fewer than kMaxExrName bytes.
std::optional<std::string> exrText(const HeaderBytes& file, std::uint64_t pos) {
  const std::string bytes = file.upTo(pos, kMaxExrName);
  const std::size_t end = bytes.find('\0');
  if (end == std::string::npos) return std::nullopt;
  return bytes.substr(0, end);
}

}  // namespace

std::optional<ImageSize> tiffSize(const HeaderBytes& file) {
  const std::optional<TiffLayout> layout = tiffLayout(file);
  if (!layout) return std::nullopt;
  const std::optional<std::string> entries = tiffEntries(file, *layout);
  if (!entries) return std::nullopt;
  std::optional<std::uint64_t> width, height;
  for (std::size_t at = 0; at < entries->size(); at += layout->entryWidth) {
    const std::string_view entry = std::string_view(*entries).substr(at, layout->entryWidth);
    const std::uint64_t tag = unpackNumber(entry.substr(0, 2), layout->bigEndian);
    if (tag != kTiffImageWidth && tag != kTiffImageLength) continue;
    const std::optional<std::uint64_t> value = tiffSizeValue(entry, *layout);
    if (!value) return std::nullopt;
    (tag == kTiffImageWidth ? width : height) = value;
  }
  return sized(ImageFormat::Tiff, width, height);
}

std::optional<ImageSize> jpeg2000Size(const HeaderBytes& file) {
  if (file.has(0, "\xFF\x4F\xFF\x51"sv)) return codestreamSize(file, 0);
  if (!file.has(0, "\0\0\0\x0cjP  \r\n\x87\n"sv)) return std::nullopt;
  std::uint64_t pos = 0;
  for (int box = 0; box < kMaxJp2Boxes; ++box) {
    const std::optional<std::uint64_t> length = file.be(pos, 4);
    if (!length) return std::nullopt;
    std::uint64_t header = 8;
    std::optional<std::uint64_t> size = length;
    if (*length == 1) {  // a 64-bit length follows the box type
      size = file.be(pos + 8, 8);
      header = 16;
    }
    if (file.has(pos + 4, "jp2c"sv)) return codestreamSize(file, pos + header);
    // A length of 0 marks the last box, and this is not the codestream.
    if (!size || *length == 0 || *size < header || *size > std::numeric_limits<std::uint64_t>::max() - pos)
      return std::nullopt;
    pos += *size;
  }
  return std::nullopt;
}

std::optional<ImageSize> exrSize(const HeaderBytes& file) {
  if (!file.has(0, "\x76\x2f\x31\x01"sv)) return std::nullopt;
  std::uint64_t pos = 8;  // behind the magic number and the version field
  for (int attribute = 0; attribute < kMaxExrAttributes; ++attribute) {
    const std::optional<std::string> name = exrText(file, pos);
    if (!name || name->empty()) return std::nullopt;  // the header's end, without a data window
    pos += name->size() + 1;
    const std::optional<std::string> type = exrText(file, pos);
    if (!type) return std::nullopt;
    pos += type->size() + 1;
    const std::optional<std::uint64_t> size = file.le(pos, 4);
    if (!size) return std::nullopt;
    pos += 4;
    if (*name == "dataWindow") {
      const std::string box = file.upTo(pos, 16);
      if (*type != "box2i" || *size != 16 || box.size() != 16) return std::nullopt;
      const auto corner = [&](std::size_t at) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(unpackNumber(box.substr(at, 4), false)));
      };
      const std::int64_t width = corner(8) - corner(0) + 1, height = corner(12) - corner(4) + 1;
      if (width <= 0 || height <= 0) return std::nullopt;
      return sized(ImageFormat::OpenExr, width, height);
    }
    pos += *size;
  }
  return std::nullopt;
}

}  // namespace zenko::image_header
