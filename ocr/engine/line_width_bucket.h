#pragma once
// Text lines are read at fewer widths. The recogniser's cost of a width it
// has not seen (its primitives are made and their code generated per input
// shape) is several times the cost of reading a line, and lines rarely share
// a width; so each line is padded on the right with its own background to the
// next multiple of a step, and the time steps that fall on the padding are
// dropped from the network's output. The step is small because padding is
// not free for every recogniser: one that looks at the whole line at once
// (attention, global pooling) reads the text before wider padding less well.
#include <opencv2/core.hpp>

namespace zenko {

// Bucket widths are multiples of this, so that a network whose columns are
// each 4, 8, 16 or 32 pixels apart gives a whole number of steps for every
// bucket.
inline constexpr int kLineBucketStep = 32;

// The smallest multiple of kLineBucketStep of at least `width` pixels, but at
// most `limit` (itself such a multiple): a wider line is left at its width.
// Widths below 1 give 1.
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
