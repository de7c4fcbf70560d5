#include "tools/ocr_fixture_nets.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "tools/nn_fixture_writer.h"

namespace zenko::tools {
namespace {

// Detector: logit = kDarkGain * (kDarkSum - sum of the normalised channels).
// White sums to about 7.3, the bar colours to about -2.5.
constexpr float kDarkGain = 4.0f;
constexpr float kDarkSum = 2.0f;
// Recogniser: the blank's constant score; a colour class scores its channel
// minus the mean of the other two (about 1 on a bar, 0 on white).
constexpr float kBlankScore = 0.5f;
// Classifier: upright scores a constant; upside down scores the third
// channel's excess over the line's mean times this gain.
constexpr float kUprightScore = 0.5f;
constexpr float kUpsideDownGain = 10.0f;
constexpr int kRealisticClasses = 6625;
constexpr int kLineHeight = 48;

// Deterministic weights of a fan-in-scaled uniform spread.
class WeightSource {
 public:
  std::vector<float> take(std::size_t count, int fanIn) {
    const float bound = std::sqrt(6.0f / static_cast<float>(fanIn)) * 0.5f;
    std::vector<float> values(count);
    for (float& v : values) {
      state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
      const float unit = static_cast<float>(state_ >> 40) / static_cast<float>(1ULL << 24);
      v = (unit * 2.0f - 1.0f) * bound;
    }
    return values;
  }

 private:
  std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

struct Conv {
  int in, out, kernel, stride;
  bool relu;
};

// A convolution with bias and "same" padding whose weights come from `source`,
// or are all zero when `source` is null.
void addConv(NetWriter& w, const std::string& name, const std::string& bottom, const std::string& top, const Conv& c,
             WeightSource* source) {
  const int weightCount = c.in * c.out * c.kernel * c.kernel;
  std::vector<LayerParam> params = {{0, c.out},        {1, c.kernel}, {3, c.stride},
                                    {4, c.kernel / 2}, {5, 1},        {6, weightCount}};
  if (c.relu) params.push_back({9, 1});
  w.layer("Convolution", name, {bottom}, {top}, params);
  w.weights(source != nullptr ? source->take(static_cast<std::size_t>(weightCount), c.in * c.kernel * c.kernel)
                              : std::vector<float>(static_cast<std::size_t>(weightCount), 0.0f));
  w.weights(std::vector<float>(static_cast<std::size_t>(c.out), 0.0f), WeightStorage::Raw);
}

// A chain of convolutions from `bottom`; returns the last blob.
std::string addConvChain(NetWriter& w, const std::string& prefix, std::string bottom, const std::vector<Conv>& convs,
                         WeightSource& source) {
  for (std::size_t i = 0; i < convs.size(); ++i) {
    const std::string top = prefix + std::to_string(i);
    addConv(w, top, bottom, top, convs[i], &source);
    bottom = top;
  }
  return bottom;
}

void addPool(NetWriter& w, const std::string& name, const std::string& bottom, int kernelW, int kernelH, int strideW,
             int strideH) {
  w.layer("Pooling", name, {bottom}, {name},
          {{0, 0}, {1, kernelW}, {11, kernelH}, {2, strideW}, {12, strideH}, {5, 1}});
}

// Splits the input into the exact path ("input_exact") and, when realistic,
// the zero-weighted branch ("input_branch").
void addInput(NetWriter& w, bool realistic) {
  w.layer("Input", "input", {}, {"input"}, {{0, 0}, {1, 0}, {2, 3}});
  if (realistic) {
    w.layer("Split", "split", {"input"}, {"input_exact", "input_branch"});
  }
}

NetWriter detector(bool realistic) {
  NetWriter w;
  WeightSource source;
  addInput(w, realistic);
  const std::string input = realistic ? "input_exact" : "input";
  w.layer("Convolution", "dark", {input}, {"dark"}, {{0, 1}, {1, 1}, {5, 1}, {6, 3}});
  w.weights({-kDarkGain, -kDarkGain, -kDarkGain});
  w.weights({kDarkGain * kDarkSum}, WeightStorage::Raw);
  std::string logit = "dark";
  if (realistic) {
    // A segmentation backbone down to 1/32, a neck back to 1/4 and a head
    // of two transposed convolutions back to full size.
    const std::string deep = addConvChain(w, "stage", "input_branch",
                                          {{3, 16, 3, 2, true},
                                           {16, 24, 3, 2, true},
                                           {24, 40, 3, 2, true},
                                           {40, 80, 3, 2, true},
                                           {80, 160, 3, 2, true},
                                           {160, 64, 1, 1, true}},
                                          source);
    w.layer("Interp", "neck_up", {deep}, {"neck_up"}, {{0, 2}, {1, 8.0f}, {2, 8.0f}});
    addConv(w, "neck", "neck_up", "neck", {64, 32, 3, 1, true}, &source);
    w.layer("Deconvolution", "head_up", {"neck"}, {"head_up"},
            {{0, 16}, {1, 4}, {3, 2}, {4, 1}, {5, 1}, {6, 32 * 16 * 16}, {9, 1}});
    w.weights(source.take(32 * 16 * 16, 32 * 16)).weights(std::vector<float>(16, 0.0f), WeightStorage::Raw);
    w.layer("Deconvolution", "head", {"head_up"}, {"head"}, {{0, 1}, {1, 4}, {3, 2}, {4, 1}, {5, 0}, {6, 16 * 16}});
    w.weights(std::vector<float>(16 * 16, 0.0f));
    w.layer("BinaryOp", "sum", {"dark", "head"}, {"sum"}, {{0, 0}});
    logit = "sum";
  }
  w.layer("Sigmoid", "output", {logit}, {"output"});
  return w;
}

NetWriter classifier(bool realistic) {
  NetWriter w;
  WeightSource source;
  addInput(w, realistic);
  const std::string input = realistic ? "input_exact" : "input";
  w.layer("Pooling", "mean", {input}, {"mean"}, {{0, 1}, {4, 1}});
  const std::string exact = realistic ? "angle" : "output";
  w.layer("InnerProduct", exact, {"mean"}, {exact}, {{0, 2}, {1, 1}, {2, 6}});
  w.weights({0.0f, 0.0f, 0.0f, -0.5f * kUpsideDownGain, -0.5f * kUpsideDownGain, kUpsideDownGain});
  w.weights({kUprightScore, 0.0f}, WeightStorage::Raw);
  if (realistic) {
    const std::string deep = addConvChain(w, "stage", "input_branch",
                                          {{3, 16, 3, 2, true}, {16, 32, 3, 2, true}, {32, 64, 3, 2, true}}, source);
    w.layer("Pooling", "branch_mean", {deep}, {"branch_mean"}, {{0, 1}, {4, 1}});
    w.layer("InnerProduct", "branch_fc", {"branch_mean"}, {"branch_fc"}, {{0, 2}, {1, 0}, {2, 128}});
    w.weights(std::vector<float>(128, 0.0f));
    w.layer("BinaryOp", "output", {"angle", "branch_fc"}, {"output"}, {{0, 0}});
  }
  return w;
}

NetWriter recogniser(bool realistic, int classes) {
  NetWriter w;
  WeightSource source;
  addInput(w, realistic);
  const std::string input = realistic ? "input_exact" : "input";
  // Per pixel: the blank's constant and each colour's excess over the other two.
  std::vector<float> colourWeights(4 * 3, 0.0f);
  for (int k = 1; k <= 3; ++k) {
    for (int c = 0; c < 3; ++c) colourWeights[static_cast<std::size_t>(k) * 3 + c] = c == k - 1 ? 1.0f : -0.5f;
  }
  w.layer("Convolution", "colour", {input}, {"colour"}, {{0, 4}, {1, 1}, {5, 1}, {6, 4 * 3}});
  w.weights(colourWeights).weights({kBlankScore, 0.0f, 0.0f, 0.0f}, WeightStorage::Raw);
  // One time step per four columns: the strongest evidence in that band.
  addPool(w, "bands", "colour", 4, kLineHeight, 4, 1);
  // The four scores to every class, each further class scoring below the blank.
  std::vector<float> classWeights(static_cast<std::size_t>(classes) * 4, 0.0f);
  std::vector<float> classBias(static_cast<std::size_t>(classes), -1.0f);
  for (int k = 0; k < 4; ++k) {
    classWeights[static_cast<std::size_t>(k) * 4 + k] = 1.0f;
    classBias[static_cast<std::size_t>(k)] = 0.0f;
  }
  w.layer("Convolution", "steps", {"bands"}, {"steps"}, {{0, classes}, {1, 1}, {5, 1}, {6, classes * 4}});
  w.weights(classWeights).weights(classBias, WeightStorage::Raw);
  std::string scores = "steps";
  if (realistic) {
    std::string deep = addConvChain(w, "stage_a", "input_branch", {{3, 32, 3, 1, true}}, source);
    addPool(w, "pool_a", deep, 2, 2, 2, 2);
    deep = addConvChain(w, "stage_b", "pool_a", {{32, 64, 3, 1, true}}, source);
    addPool(w, "pool_b", deep, 2, 2, 2, 2);
    deep = addConvChain(w, "stage_c", "pool_b", {{64, 96, 3, 1, true}, {96, 96, 3, 1, true}}, source);
    addPool(w, "pool_c", deep, 1, kLineHeight / 4, 1, 1);
    deep = addConvChain(w, "stage_d", "pool_c", {{96, 96, 1, 1, true}}, source);
    addConv(w, "project", deep, "project", {96, classes, 1, 1, false}, nullptr);
    w.layer("BinaryOp", "sum", {"steps", "project"}, {"sum"}, {{0, 0}});
    scores = "sum";
  }
  // (classes, 1, steps) to one row of class scores per step.
  w.layer("Reshape", "rows", {scores}, {"rows"}, {{0, 0}, {1, classes}});
  w.layer("Permute", "output", {"rows"}, {"output"}, {{0, 1}});
  return w;
}

// Keys: the three colour keys, then (realistic) CJK characters up to the
// class count; the recogniser's classes are the blank, these, and the space.
std::string keysText(int classes) {
  std::string text;
  for (const OcrFixtureColour& colour : kOcrFixtureColours) text += std::string(colour.key) + "\n";
  for (int i = 0; i < classes - 5; ++i) {
    const char32_t cp = 0x4E00 + static_cast<char32_t>(i);
    text += static_cast<char>(0xE0 | (cp >> 12));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
    text += "\n";
  }
  return text;
}

}  // namespace

bool writeOcrFixtureModels(const std::filesystem::path& folder, OcrFixtureSize size) {
  const bool realistic = size == OcrFixtureSize::Realistic;
  const int classes = realistic ? kRealisticClasses : 4;
  if (!detector(realistic).save(folder / "det.param", folder / "det.bin")) return false;
  if (!classifier(realistic).save(folder / "cls.param", folder / "cls.bin")) return false;
  if (!recogniser(realistic, classes).save(folder / "rec.param", folder / "rec.bin")) return false;
  std::ofstream keys(folder / "keys.txt", std::ios::binary);
  keys << keysText(realistic ? classes : 5);
  return static_cast<bool>(keys.flush());
}

}  // namespace zenko::tools
