#pragma once
// Where the console's images come from: image files and the clipboard. The
// OCR mode installs loadImageSource as the engine's image source. Each
// routine gives an empty matrix after recording the console's last error.
#include <string>

#include <opencv2/core.hpp>

namespace zenko {

// The image of a source text (UTF-8): the exact text "clipboard" reads the
// clipboard, anything else is a file path. Clears the last error first.
cv::Mat loadImageSource(const std::string& source);

// False, after recording error 201, for a path text that cannot name a file:
// not UTF-8, or holding a NUL (every narrow call would cut the path there
// and open another file).
bool checkUsablePath(const std::string& path);

// An image file (UTF-8 path) decoded to 8-bit R, G, B pixels. Errors: 200
// not a regular file, 202 cannot be opened, 203 empty or not decodable.
cv::Mat decodeImageFile(const std::string& path);

// The clipboard's image (as it comes: grey, or B, G, R with any alpha
// dropped) or its single file, decoded. Errors 210 to 217.
cv::Mat readClipboardImage();

}  // namespace zenko
