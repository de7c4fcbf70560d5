#pragma once
// The orientation an EXIF block (the TIFF structure after "Exif\0\0" in a
// JPEG's APP1 segment) records, and turning pixels upright by it.
#include <cstddef>

#include <opencv2/core.hpp>

namespace zenko {

// Tag 0x0112 of the first image directory: 1 to 8; 1 when absent, unreadable
// or out of range.
int exifOrientation(const unsigned char* exif, std::size_t size);

// The image as it is meant to be seen under `orientation` (1 to 8).
void applyExifOrientation(cv::Mat& image, int orientation);

}  // namespace zenko
