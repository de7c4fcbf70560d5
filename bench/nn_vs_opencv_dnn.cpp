// Our runtime beside OpenCV's DNN module on the same networks and inputs:
// a stack of 3x3 convolutions (64 channels, 512x512), a depthwise-separable
// block and a deconvolution. Prints the time ratio of each pair at the end.
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "nn/net.h"
#include "bench/random_values.h"
#include "bench/ratio_reporter.h"
#include "tools/nn_fixture_writer.h"

namespace {

using zenko::bench::random_values;
using zenko::tools::NetWriter;
using zenko::tools::WeightStorage;

// Both runtimes get this thread count: ours through opt.num_threads when the net is built, OpenCV
// through cv::setNumThreads before its net is built.
constexpr int kThreads = 4;

// One convolution-like layer of a chain, described once for both runtimes.
struct ConvSpec {
  std::string type;  // "Convolution" or "Deconvolution"
  // group equal to in_c gives a depthwise layer; weight_count and the deconvolution weight
  // reordering divide in_c and out_c by group, so both must be multiples of it.
  int in_c, out_c, kernel, stride, pad, group;
  bool relu;
};

// w, h and c describe the input image; layers run in order, each one fed by the output of the one
// before.
struct Model {
  std::string name;
  int w, h, c;
  std::vector<ConvSpec> layers;
};

// Computes k*k*(in_c/group)*out_c, with the first factor widened so the product is never done in
// int. For example, the depthwise 3x3 over 128 channels in 128 groups has 9*1*128 = 1152 weights,
// and the 1x1 pointwise layer from 128 to 256 channels has 32768.
size_t weight_count(const ConvSpec& s) {
  return static_cast<size_t>(s.kernel) * s.kernel * (s.in_c / s.group) * s.out_c;
}

double model_flops(const Model& m) {
  double flops = 0;
  int w = m.w, h = m.h;
  for (const auto& s : m.layers) {
    int ow, oh;
    // Output size of a convolution, e.g. (512 + 2 - 3) / 1 + 1 = 512; a deconvolution grows its
    // input instead, e.g. 127 * 2 + 4 - 2 = 256.
    if (s.type == "Convolution")
      ow = (w + 2 * s.pad - s.kernel) / s.stride + 1, oh = (h + 2 * s.pad - s.kernel) / s.stride + 1;
    else
      ow = (w - 1) * s.stride + s.kernel - 2 * s.pad, oh = (h - 1) * s.stride + s.kernel - 2 * s.pad;
    const double in_pixels = s.type == "Convolution" ? static_cast<double>(ow) * oh : static_cast<double>(w) * h;
    flops += 2.0 * in_pixels * weight_count(s);
    // The next layer's input size is this layer's output size.
    w = ow, h = oh;
  }
  return flops;
}

// Writes the param text and weight bytes with NetWriter and loads both from memory, returning null
// if either load reports failure. Blobs are chained b0, b1 and so on, and the last layer writes
// "out", which BM_Ours extracts.
std::unique_ptr<nn::Net> build_ours(const Model& m) {
  NetWriter w;
  w.layer("Input", "data", {}, {"b0"}, {{0, m.w}, {1, m.h}, {2, m.c}});
  for (size_t i = 0; i < m.layers.size(); i++) {
    const auto& s = m.layers[i];
    const bool grouped = s.group > 1;
    // A grouped layer is written as the DepthWise variant of its type, with the group count added
    // as an extra parameter.
    const std::string type = grouped ? s.type + "DepthWise" : s.type;
    std::vector<zenko::tools::LayerParam> params{
        {0, s.out_c},       {1, s.kernel}, {3, s.stride}, {4, s.pad}, {5, 1}, {6, static_cast<int>(weight_count(s))},
        {9, s.relu ? 1 : 0}};
    if (grouped) params.push_back({7, s.group});
    const std::string top = i + 1 == m.layers.size() ? "out" : "b" + std::to_string(i + 1);
    w.layer(type, "l" + std::to_string(i), {"b" + std::to_string(i)}, {top}, params);
    // These counts and seeds (i for weights, 100 + i for biases) match the ones build_opencv uses,
    // so both runtimes get the same values.
    w.weights(random_values(weight_count(s), static_cast<unsigned>(i)), WeightStorage::Float32)
        .weights(random_values(s.out_c, 100 + static_cast<unsigned>(i)), WeightStorage::Raw);
  }
  auto net = std::make_unique<nn::Net>();
  net->opt.num_threads = kThreads;
  if (net->load_param_mem(w.param_text().c_str()) != 0 ||
      net->load_model(w.model_bytes().data(), w.model_bytes().size()) == 0)
    return nullptr;
  return net;
}

// Each layer is appended with addLayerToPrev, so the first layer reads the net's input and every
// later one reads the layer before it. When relu is set, a separate ReLU layer is appended after
// the layer.
cv::dnn::Net build_opencv(const Model& m) {
  cv::dnn::Net net;
  for (size_t i = 0; i < m.layers.size(); i++) {
    const auto& s = m.layers[i];
    cv::dnn::LayerParams lp;
    lp.name = "l" + std::to_string(i);
    lp.type = s.type;
    lp.set("kernel_size", s.kernel);
    lp.set("stride", s.stride);
    lp.set("pad", s.pad);
    lp.set("num_output", s.out_c);
    lp.set("group", s.group);
    lp.set("bias_term", true);
    // The same weights: ours are [out][in/group][k][k]; OpenCV's deconvolution wants [in][out/group][k][k].
    std::vector<float> wv = random_values(weight_count(s), static_cast<unsigned>(i));
    cv::Mat weights;
    if (s.type == "Convolution") {
      // clone copies the data out of wv, which is destroyed at the end of this iteration; a Mat
      // that only wraps wv would be left pointing at freed memory.
      weights = cv::Mat({s.out_c, s.in_c / s.group, s.kernel, s.kernel}, CV_32F, wv.data()).clone();
    } else {
      // Moves each weight from [g][o][ic][k] to [g][ic][o][k]. With group 1, in 64, out 32 and kk
      // 16, the weight for o=1, ic=2, k=0 is read from index (1*64+2)*16 = 1056 and written to
      // index (2*32+1)*16 = 1040.
      const int icg = s.in_c / s.group, ocg = s.out_c / s.group, kk = s.kernel * s.kernel;
      weights = cv::Mat({s.in_c, ocg, s.kernel, s.kernel}, CV_32F);
      auto* dst = weights.ptr<float>();
      for (int g = 0; g < s.group; g++)
        for (int o = 0; o < ocg; o++)
          for (int ic = 0; ic < icg; ic++)
            for (int k = 0; k < kk; k++)
              dst[((g * icg + ic) * ocg + o) * kk + k] = wv[((g * ocg + o) * icg + ic) * kk + k];
    }
    std::vector<float> bv = random_values(s.out_c, 100 + static_cast<unsigned>(i));
    lp.blobs.push_back(weights);
    // Cloned for the same reason as the weights: bv is freed at the end of the iteration.
    lp.blobs.push_back(cv::Mat(1, s.out_c, CV_32F, bv.data()).clone());
    net.addLayerToPrev(lp.name, lp.type, lp);
    if (s.relu) {
      cv::dnn::LayerParams relu;
      relu.name = "r" + std::to_string(i);
      relu.type = "ReLU";
      net.addLayerToPrev(relu.name, relu.type, relu);
    }
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// The list is a function-local static, so the Model addresses handed to the registered benchmarks
// stay valid until the program exits.
const std::vector<Model>& models() {
  static const std::vector<Model> list = {
      {"conv_stack",
       512,
       512,
       64,
       {{"Convolution", 64, 64, 3, 1, 1, 1, true},
        {"Convolution", 64, 64, 3, 1, 1, 1, true},
        {"Convolution", 64, 64, 3, 1, 1, 1, true}}},
      {"depthwise_separable",
       256,
       256,
       128,
       {{"Convolution", 128, 128, 3, 1, 1, 128, true}, {"Convolution", 128, 256, 1, 1, 0, 1, true}}},
      {"deconvolution", 128, 128, 64, {{"Deconvolution", 64, 32, 4, 2, 1, 1, true}}},
  };
  return list;
}

// Building and filling the input happen outside the timed loop. A new extractor is created inside
// it, so its creation is part of the measured time.
void BM_Ours(benchmark::State& state, const Model* m) {
  auto net = build_ours(*m);
  if (!net) {
    state.SkipWithError("network did not load");
    return;
  }
  nn::Mat in(m->w, m->h, m->c);
  // Seed 7 matches the one BM_OpenCV uses for its input.
  std::vector<float> values = random_values(in.total(), 7);
  std::copy(values.begin(), values.end(), static_cast<float*>(in.data));
  for (auto _ : state) {
    nn::Extractor ex = net->create_extractor();
    ex.input("b0", in);
    nn::Mat out;
    if (ex.extract("out", out) != 0) state.SkipWithError("extract failed");
    benchmark::DoNotOptimize(out.data);
  }
  // kIsIterationInvariantRate multiplies the per-pass GFLOP by the number of iterations and
  // divides by the elapsed time, which gives GFLOP/s.
  state.counters["GFLOP/s"] = benchmark::Counter(model_flops(*m) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OpenCV(benchmark::State& state, const Model* m) {
  cv::setNumThreads(kThreads);
  cv::dnn::Net net = build_opencv(*m);
  cv::Mat in({1, m->c, m->h, m->w}, CV_32F);
  std::vector<float> values = random_values(in.total(), 7);
  std::copy(values.begin(), values.end(), in.ptr<float>());
  for (auto _ : state) {
    // The input is set again on every iteration, so setting it is part of the measured time.
    net.setInput(in);
    cv::Mat out = net.forward();
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["GFLOP/s"] = benchmark::Counter(model_flops(*m) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// The names "ours/<model>" and "opencv_dnn/<model>" are the keys the ratio loop uses. A line is
// printed only for pairs where reporter.ratio returns a value, and a ratio of 1 or less is
// reported as ours faster.
int main(int argc, char** argv) {
  for (const auto& m : models()) {
    benchmark::RegisterBenchmark(("ours/" + m.name).c_str(), BM_Ours, &m)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("opencv_dnn/" + m.name).c_str(), BM_OpenCV, &m)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  zenko::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& m : models())
    if (auto r = reporter.ratio("ours/" + m.name, "opencv_dnn/" + m.name))
      std::printf("%-22s ours / OpenCV DNN time = %.3f (%s)\n", m.name.c_str(), *r,
                  *r <= 1 ? "ours faster" : "OpenCV faster");
  benchmark::Shutdown();
  return 0;
}
