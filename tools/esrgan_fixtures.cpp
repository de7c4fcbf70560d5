#include "tools/esrgan_fixtures.h"

namespace zenko::tools {
namespace {

void addNearest(NetWriter& w, const char* bottom, const char* top, int scale) {
  const float factor = static_cast<float>(scale);
  w.layer("Interp", "nearest", {bottom}, {top}, {{0, 1}, {1, factor}, {2, factor}});
}

}  // namespace

NetWriter esrganNearestNet(int scale, float offset) {
  NetWriter w;
  w.layer("Input", "data", {}, {"data"});
  if (offset == 0.0f) {
    addNearest(w, "data", "output", scale);
    return w;
  }
  addNearest(w, "data", "enlarged", scale);
  w.layer("BinaryOp", "offset", {"enlarged"}, {"output"}, {{0, 0}, {1, 1}, {2, offset}});
  return w;
}

NetWriter esrganRotatingNet() {
  NetWriter w;
  w.layer("Input", "data", {}, {"data"});
  addNearest(w, "data", "enlarged", 4);
  w.layer("Convolution", "rotate", {"enlarged"}, {"output"}, {{0, 3}, {1, 1}, {5, 0}, {6, 9}});
  w.weights({0, 1, 0, 0, 0, 1, 1, 0, 0});
  return w;
}

NetWriter esrganShiftNet() {
  NetWriter w;
  w.layer("Input", "data", {}, {"data"});
  w.layer("Convolution", "shift", {"data"}, {"shifted"}, {{0, 3}, {1, 3}, {4, 1}, {5, 0}, {6, 81}});
  // Output plane o takes plane o at kernel row 1, column 0: one column left.
  std::vector<float> weights(81, 0.0f);
  for (int o = 0; o < 3; ++o) weights[(o * 3 + o) * 9 + 3] = 1.0f;
  w.weights(weights);
  addNearest(w, "shifted", "output", 4);
  return w;
}

std::vector<StyleFixture> esrganModelTable() {
  return {{31, esrganNearestNet(2)}, {32, esrganNearestNet(3)}, {33, esrganNearestNet(4)},
          {34, esrganNearestNet(4, 0.05f)}};
}

}  // namespace zenko::tools
