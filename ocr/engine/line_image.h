#pragma once
// Cutting a text box out of the page as an upright line image.
#include <opencv2/core.hpp>

#include "ocr/engine/box_geometry.h"

namespace zenko {

// The box's content warped to a rectangle of its top and left edge lengths,
// turned a quarter counter-clockwise when it is at least 1.5 times as tall
// as wide. An empty image when the box has no area to warp (a thin box at
// the border, for example). A box too long for OpenCV to warp (32767 pixels
// or more on a side) is warped at a smaller scale with the same proportions.
cv::Mat cropLineImage(const cv::Mat& page, const BoxPoints& box);

// Turns the image by 180 degrees in place.
void turnUpsideDown(cv::Mat& image);

}  // namespace zenko
