#include "tools/esrgan_fixtures.h"

#include <random>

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

NetWriter esrganMixingNet() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> spread(-0.2f, 0.2f);
  const auto random = [&](int count) {
    std::vector<float> values(static_cast<size_t>(count));
    for (float& v : values) v = spread(rng);
    return values;
  };
  NetWriter w;
  w.layer("Input", "data", {}, {"data"});
  w.layer("Split", "split", {"data"}, {"data_a", "data_b"});
  w.layer("Convolution", "widen", {"data_a"}, {"wide"},
          {{0, 16}, {1, 3}, {4, 1}, {5, 1}, {6, 3 * 16 * 9}, {9, 2}, {10, std::vector<float>{0.1f}}});
  w.weights(random(3 * 16 * 9)).weights(random(16), WeightStorage::Raw);
  w.layer("Convolution", "narrow", {"wide"}, {"branch"}, {{0, 3}, {1, 3}, {4, 1}, {5, 1}, {6, 16 * 3 * 9}});
  w.weights(random(16 * 3 * 9)).weights(random(3), WeightStorage::Raw);
  w.layer("BinaryOp", "add", {"data_b", "branch"}, {"sum"}, {{0, 0}});
  addNearest(w, "sum", "output", 4);
  return w;
}

std::vector<StyleFixture> esrganModelTable() {
  return {{31, esrganNearestNet(2)},
          {32, esrganNearestNet(3)},
          {33, esrganNearestNet(4)},
          {34, esrganNearestNet(4, 0.05f)}};
}

}  // namespace zenko::tools
