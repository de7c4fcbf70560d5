/*
 * Runs one layer the way a network would: create it by type name, load its parameters and weights,
 * build its pipeline for two threads, forward it by whichever path it declares, then unpack
 * blocked outputs to one value per element. Error codes from -1000 to -1004 tell which harness
 * step failed; otherwise the layer's own return comes back. run_layer1 wraps this for a single
 * input and output, while random_mat, vec and max_diff build inputs and compare results.
 */
#include "tests/nn/cpu/layer_harness.h"

#include <cmath>
#include <limits>
#include <memory>

namespace zenko::test {

int run_layer(const char* type, const nn::ParamDict& pd, const std::vector<nn::Mat>& weights,
              const std::vector<nn::Mat>& inputs, std::vector<nn::Mat>& outputs, int output_count) {
  std::unique_ptr<nn::Layer> layer(nn::create_layer(type));
  if (!layer) return -1000;
  nn::Option opt;
  opt.num_threads = 2;
  if (layer->load_param(pd) != 0) return -1001;
  std::vector<nn::Mat> w = weights;
  w.emplace_back();  // a short weight list loads an empty Mat, as a short file would
  if (layer->load_model(nn::ModelBinFromMatArray(w.data())) != 0) return -1002;
  if (layer->create_pipeline(opt) != 0) return -1003;
  outputs.assign(output_count, nn::Mat());
  int ret;
  if (layer->one_blob_only) {
    // A single-blob layer needs exactly one input and one output; anything else returns -1004
    // before any forward.
    if (inputs.size() != 1 || output_count != 1) return -1004;
    if (layer->support_inplace) {
      // The in-place forward writes into a clone, so the caller's input is left as it was.
      outputs[0] = inputs[0].clone();
      ret = layer->forward_inplace(outputs[0], opt);
    } else {
      ret = layer->forward(inputs[0], outputs[0], opt);
    }
  } else if (layer->support_inplace && static_cast<int>(inputs.size()) == output_count) {
    for (size_t i = 0; i < inputs.size(); i++) outputs[i] = inputs[i].clone();
    ret = layer->forward_inplace(outputs, opt);
  } else {
    ret = layer->forward(inputs, outputs, opt);
  }
  layer->destroy_pipeline(opt);
  // Blocked outputs come back as plain planes, as an extractor would hand them out.
  for (auto& out : outputs) {
    // The conversion runs whatever ret is, so outputs of a failed forward are still unpacked.
    if (out.empty() || out.elempack == 1) continue;
    nn::Mat plain;
    nn::convert_packing(out, plain, 1, opt);
    out = plain;
  }
  return ret;
}

nn::Mat run_layer1(const char* type, const nn::ParamDict& pd, const std::vector<nn::Mat>& weights, const nn::Mat& in) {
  std::vector<nn::Mat> out;
  // Any nonzero return gives an empty Mat, which max_diff then scores as infinity.
  if (run_layer(type, pd, weights, {in}, out) != 0) return nn::Mat();
  return out[0];
}

nn::Mat random_mat(std::mt19937& rng, int w, int h, int c, float lo, float hi) {
  nn::Mat m;
  // A positive c makes a 3-D Mat, else a positive h a 2-D one, else 1-D; random_mat(rng, 5, 6)
  // gives 5 x 6 with one channel.
  if (c > 0)
    m.create(w, h, c);
  else if (h > 0)
    m.create(w, h);
  else
    m.create(w);
  std::uniform_real_distribution<float> dist(lo, hi);
  for (int q = 0; q < m.c; q++) {
    float* p = m.channel(q);
    for (int i = 0; i < m.w * m.h; i++) p[i] = dist(rng);
  }
  return m;
}

nn::Mat vec(const std::vector<float>& values) {
  nn::Mat m(static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); i++) m[i] = values[i];
  return m;
}

float max_diff(const nn::Mat& a, const nn::Mat& b) {
  if (a.dims != b.dims || a.w != b.w || a.h != b.h || a.d != b.d || a.c != b.c || a.empty())
    return std::numeric_limits<float>::infinity();
  float m = 0.f;
  const size_t plane = static_cast<size_t>(a.w) * a.h * a.d;
  for (int q = 0; q < a.c; q++)
    for (size_t i = 0; i < plane; i++) {
      float x = static_cast<const float*>(a.channel(q).data)[i], y = static_cast<const float*>(b.channel(q).data)[i];
      // NaN on one side only is a mismatch; NaN on both sides counts as equal and adds nothing.
      if (std::isnan(x) != std::isnan(y)) return std::numeric_limits<float>::infinity();
      if (!std::isnan(x)) m = std::max(m, std::fabs(x - y));
    }
  return m;
}

}  // namespace zenko::test
