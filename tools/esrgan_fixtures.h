#pragma once
// Real-ESRGAN fixture networks with known outputs, for the runner's and the
// driver's tests: "data" (a padded tile, planes R, G, B in 0..1) to "output",
// `scale` times larger over the whole padded tile.
#include <vector>

#include "tools/image_model_fixtures.h"
#include "tools/nn_fixture_writer.h"

namespace zenko::tools {

// Nearest enlargement by `scale`, plus `offset` on every value.
NetWriter esrganNearestNet(int scale, float offset = 0.0f);
// Nearest x4 with the planes rotated: output R, G, B are input G, B, R.
NetWriter esrganRotatingNet();
// The input moved one column right (column x shows column x - 1, zero at the
// tile's left edge), then nearest x4.
NetWriter esrganShiftNet();
// Arithmetic a device rounds in its own way: the input plus a branch of two
// 3 x 3 convolutions with fixed random weights (3-16-3, leaky ReLU between),
// then nearest x4. Its bytes are known only to within rounding.
NetWriter esrganMixingNet();

// The driver's network table: 31 (x2), 32 (x3), 33 (x4) and 34 (x4 plus
// 0.05: 13 levels brighter), to be packed with writeStylePack.
std::vector<StyleFixture> esrganModelTable();

}  // namespace zenko::tools
