#include "ocr/service/image_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "host/image/image_decoder.h"
#include "host/image/opencv_codecs.h"
#include "host/platform/clipboard.h"
#include "host/platform/unique_fd.h"
#include "host/util/text_encoding.h"
#include "ocr/service/ocr_last_error.h"

namespace zenko {
namespace {

// A NUL would cut the path short and name another file.
// The whole file; none when it cannot be read to its end.
std::optional<std::string> readOpenFile(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// The clipboard's PNG as it is (any depth, alpha kept); empty when it is no image.
cv::Mat decodeUnchanged(const std::string& bytes) {
  // The decoder takes at most INT_MAX bytes; no image file here is larger.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
  try {
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    return cvcodecs::imdecode(raw, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return {};
  }
}

// A clipboard image has 8-bit channels like a bitmap's.
cv::Mat toEightBit(const cv::Mat& image) {
  if (image.depth() == CV_8U) return image;
  cv::Mat converted;
  image.convertTo(converted, CV_8U, image.depth() == CV_16U ? 1.0 / 257 : 1.0);
  return converted;
}

cv::Mat clipboardBitmap(const std::string& png) {
  const cv::Mat decoded = decodeUnchanged(png);
  if (decoded.empty()) {
    setLastOcrError(kClipboardBitsFailed, "Getting clipboard bitmap bits failed.");
    return {};
  }
  const cv::Mat image = toEightBit(decoded);
  const int channels = image.channels();
  if (channels == 1 || channels == 3) return image;
  if (channels == 4) {
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
  }
  setLastOcrError(kClipboardChannelsInvalid,
                  "Clipboard number of image channels is not valid. Number: " + std::to_string(channels));
  return {};
}

}  // namespace

cv::Mat loadImageSource(const std::string& source) {
  clearLastOcrError();
  if (source == "clipboard") return readClipboardImage();
  if (!checkUsablePath(source)) return {};
  return decodeImageFile(source);
}

bool checkUsablePath(const std::string& path) {
  if (path.find('\0') == std::string::npos && isWellFormedUtf8(path)) return true;
  setLastOcrError(kImagePathNotUtf16, quotedMessage("Image path failed to convert to utf-16 wstring. Path: ", path));
  return false;
}

cv::Mat decodeImageFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    setLastOcrError(kImagePathMissing, quotedMessage("Image path dose not exist. Path: ", path));
    return {};
  }
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const std::optional<std::string> bytes = fd ? readOpenFile(fd.get()) : std::nullopt;
  if (!bytes) {
    setLastOcrError(kImageOpenFailed, quotedMessage("Image open failed. Path: ", path));
    return {};
  }
  cv::Mat image;
  try {
    image = decodeColorImageAnyFormat(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  } catch (const cv::Exception&) {
  }
  if (image.empty()) {
    setLastOcrError(kImageDecodeFailed, quotedMessage("Image decode failed. Path: ", path));
    return {};
  }
  cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  return image;
}

cv::Mat readClipboardImage() {
  const ClipboardContent clipboard = readClipboard();
  switch (clipboard.status) {
    case ClipboardContent::Status::OpenFailed:
      setLastOcrError(kClipboardOpenFailed, "Clipboard open failed.");
      return {};
    case ClipboardContent::Status::Empty:
      setLastOcrError(kClipboardEmpty, "Clipboard is empty.");
      return {};
    case ClipboardContent::Status::NoKnownFormat:
      setLastOcrError(kClipboardFormatInvalid, "Clipboard format is not valid.");
      return {};
    case ClipboardContent::Status::DataFailed:
      setLastOcrError(kClipboardDataFailed, "Getting clipboard data handle failed.");
      return {};
    case ClipboardContent::Status::Ok:
      break;
  }
  if (clipboard.kind == ClipboardContent::Kind::Image) return clipboardBitmap(clipboard.png);
  if (clipboard.files.size() != 1) {
    setLastOcrError(kClipboardFileCountInvalid,
                    "Clipboard number of query files is not valid. Number: " + std::to_string(clipboard.files.size()));
    return {};
  }
  return decodeImageFile(clipboard.files.front());
}

}  // namespace zenko
