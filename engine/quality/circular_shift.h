#pragma once
// Wrap-around shift of a matrix, the neighbour products of the NIQE features.
#include <opencv2/core/mat.hpp>

namespace zenko {

// Moves, in place, every element (all channels) from (row i, column j) to
// ((i + dy) mod rows, (j + dx) mod columns); negative amounts shift the other
// way. An empty or 1 x 1 matrix, or a zero shift, is left unchanged.
void circularShift(cv::Mat& matrix, int dx, int dy);

}  // namespace zenko
