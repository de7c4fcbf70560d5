#include "host/image/image_file.h"

#include <unistd.h>

#include <cerrno>

#include "host/image/image_decoder.h"
#include "host/image/opencv_codecs.h"
#include "host/platform/fd_io.h"
#include "host/platform/regular_file.h"
#include "host/platform/unique_fd.h"
#include "host/util/file_util.h"

namespace zenko {
namespace {

// Reads of the open file, short only at its end.
ReadBytesAt readsOf(int fd) {
  return [fd](std::uint64_t offset, void* out, std::size_t n) -> std::size_t {
    std::size_t got = 0;
    while (got < n && offset + got <= static_cast<std::uint64_t>(INT64_MAX)) {
      const ssize_t r = pread(fd, static_cast<char*>(out) + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  };
}

bool withinBound(const std::optional<ImageSize>& size) { return size && size->pixels() <= kMaxImagePixels; }

// A decoder that is missing leaves the memory it was handed untouched, which
// would then pass for the picture. GIF has none here, and OpenEXR's is off
// unless its environment switch is set: those decode into fresh memory,
// which stays empty when nothing was decoded.
bool decodesInPlace(ImageFormat format) { return format != ImageFormat::Gif && format != ImageFormat::OpenExr; }

// The common formats in colour (image_decoder.h), into `image`'s memory when
// it has the decoded size and type; false when those decoders leave the file
// to OpenCV.
bool decodedByOwnDecoders(std::string_view bytes, cv::Mat& image) {
  const cv::Mat decoded = decodeColorImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (decoded.empty()) return false;
  if (image.size() == decoded.size() && image.type() == decoded.type()) {
    decoded.copyTo(image);
  } else {
    image = decoded;
  }
  return true;
}

}  // namespace

std::optional<ImageSize> boundedImageSize(std::string_view bytes) {
  std::optional<ImageSize> size = declaredImageSize(bytes);
  if (!withinBound(size)) return std::nullopt;
  return size;
}

std::optional<std::string> readImageFileBytes(const std::filesystem::path& path) {
  std::uint64_t size = 0;
  const UniqueFd file = openRegularFile(path, &size);
  if (!file || size > kMaxImageFileBytes || !withinBound(declaredImageSize(readsOf(file.get())))) return std::nullopt;
  std::string bytes(size, '\0');
  if (!preadFully(file.get(), bytes.data(), bytes.size(), 0)) return std::nullopt;
  return bytes;
}

bool decodeImageBytes(std::string_view bytes, int flags, cv::Mat& image) {
  const std::optional<ImageSize> size = bytes.size() <= kMaxImageFileBytes ? boundedImageSize(bytes) : std::nullopt;
  try {
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    if (!size) {
      image.release();
    } else if (flags == cv::IMREAD_COLOR && decodedByOwnDecoders(bytes, image)) {
      // done without OpenCV's codecs
    } else if (decodesInPlace(size->format)) {
      cvcodecs::imdecode(raw, flags, &image);
    } else if (const cv::Mat decoded = cvcodecs::imdecode(raw, flags); !decoded.empty()) {
      decoded.copyTo(image);
    } else {
      image.release();
    }
  } catch (const cv::Exception&) {
    image.release();
  }
  return !image.empty();
}

cv::Mat readImageFile(const std::filesystem::path& path, int flags) {
  cv::Mat image;
  if (const std::optional<std::string> bytes = readImageFileBytes(path)) decodeImageBytes(*bytes, flags, image);
  return image;
}

bool writeImageFile(const std::filesystem::path& path, const cv::Mat& image, std::string_view format,
                    const std::vector<int>& params) {
  std::string extension(format);
  if (extension.empty()) {
    const std::string text = path.string();
    const std::size_t dot = text.rfind('.');
    extension = dot == std::string::npos ? "" : text.substr(dot + 1);
  }
  std::vector<unsigned char> encoded;
  if (image.empty() || !cvcodecs::imencode("." + extension, image, encoded, params)) return false;
  return writeWholeFile(path, encoded.data(), encoded.size()) == 0;
}

}  // namespace zenko
