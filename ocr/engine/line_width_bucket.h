#pragma once
// Text lines are read at a few widths only. The recogniser's cost of a width
// it has not seen (its primitives are made and their code generated per input
// shape) is several times the cost of reading a line, and lines rarely share
// a width; so each line is padded on the right with its own background to the
// next of a fixed series of widths, and the time steps that fall on the
// padding are dropped from the network's output.
#include <opencv2/core.hpp>

namespace zenko {

// Bucket widths are multiples of this, so that a network whose columns are
// each 4, 8 or 16 pixels apart gives a whole number of steps for every bucket.
inline constexpr int kLineBucketStep = 16;
// Each bucket is at most this much wider than the one below it.
inline constexpr double kLineBucketRatio = 1.25;

// The smallest bucket of at least `width` pixels, but at most `limit` (a
// multiple of kLineBucketStep): a wider line is left at its width. Widths
// below 1 give 1.
int lineBucketWidth(int width, int limit);

// How many of `bucketSteps` time steps, spread evenly over `bucketWidth`
// pixels, have their middle inside the first `width` pixels. For the
// recognisers in use this is exactly the number of steps they give for a
// line `width` pixels wide.
int stepsInsideWidth(int width, int bucketWidth, int bucketSteps);

// The line's background: per channel, the median of the pixels on its outer
// frame (first and last row and column), where a detector's box leaves a
// margin around the ink. 8-bit images of 1 to 4 channels.
cv::Scalar lineBackground(const cv::Mat& line);

// The line widened to `width` columns with its background on the right;
// the line itself when it is at least that wide.
cv::Mat padLineTo(const cv::Mat& line, int width);

}  // namespace zenko
