#pragma once
// One decoder per image file format, each giving 8-bit B, G, R pixels as
// OpenCV's decoder for the format gives them under cv::IMREAD_COLOR; empty
// when the file is not of the format, is damaged, or is of a kind left to
// OpenCV (image_decoder.h).
#include <cstddef>

#include <opencv2/core.hpp>

namespace zenko::decoders {

cv::Mat decodeJpeg(const unsigned char* bytes, std::size_t size);
cv::Mat decodePng(const unsigned char* bytes, std::size_t size);
cv::Mat decodeTiff(const unsigned char* bytes, std::size_t size);
cv::Mat decodeWebp(const unsigned char* bytes, std::size_t size);

// OpenCV's bounds on a decoded image: at most 2^20 pixels a side and 2^30
// in all; images beyond them are left to OpenCV, which refuses them.
bool withinImageBounds(std::size_t width, std::size_t height);

}  // namespace zenko::decoders
