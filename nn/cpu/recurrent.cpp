// LSTM (gates I F O G, optional projection) and GRU (gates R U N) over a
// sequence [w = features, h = T]; direction 0 forward, 1 reverse, 2 both
// (outputs side by side). Optional initial states come as extra blobs.
#include <cmath>
#include <cstdint>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

float sigmoid(float x) { return 1.f / (1.f + std::exp(-x)); }

float dot(const float* a, const float* b, int n) {
  float s = 0.f;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

class Recurrent : public Layer {
 public:
  explicit Recurrent(bool lstm) : lstm_(lstm) {}

  int load_param(const ParamDict& pd) override {
    num_output_ = pd.get(0, 0);
    weight_data_size_ = pd.get(1, 0);
    direction_ = pd.get(2, 0);
    hidden_ = lstm_ ? pd.get(3, num_output_) : num_output_;
    const int gates = lstm_ ? 4 : 3;
    if (num_output_ <= 0 || hidden_ <= 0 || direction_ < 0 || direction_ > 2 || weight_data_size_ <= 0) return -1;
    // weight_data_size counts the input weights of every direction.
    const long long dirs = direction_ == 2 ? 2 : 1;
    const long long per_input = static_cast<long long>(hidden_) * gates * dirs;
    if (weight_data_size_ % per_input != 0) return -1;
    input_size_ = static_cast<int>(weight_data_size_ / per_input);
    // Every weight blob's size must fit the loader's element count.
    if (per_input * num_output_ > INT32_MAX ||
        static_cast<long long>(hidden_) * num_output_ * dirs > INT32_MAX || hidden_ * 4LL * dirs > INT32_MAX)
      return -1;
    return 0;
  }

  int load_model(const ModelBin& mb) override {
    const int dirs = direction_ == 2 ? 2 : 1, gates = lstm_ ? 4 : 3;
    weight_xc_ = mb.load(input_size_ * hidden_ * gates * dirs, 0);
    bias_c_ = mb.load(hidden_ * 4 * dirs, 0);
    weight_hc_ = mb.load(num_output_ * hidden_ * gates * dirs, 0);
    if (weight_xc_.empty() || bias_c_.empty() || weight_hc_.empty()) return -1;
    if (lstm_ && num_output_ != hidden_) {
      weight_hr_ = mb.load(hidden_ * num_output_ * dirs, 0);
      if (weight_hr_.empty()) return -1;
    }
    for (const Mat* m : {&weight_xc_, &bias_c_, &weight_hc_})
      if (m->elemsize != 4) return -1;
    return 0;
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option&) const override {
    const size_t states = lstm_ ? 2 : 1;
    if ((bottoms.size() != 1 && bottoms.size() != 1 + states) || (tops.size() != 1 && tops.size() != 1 + states))
      return -1;
    const Mat& x = bottoms[0];
    if (x.dims > 2 || x.elemsize != 4 || x.elempack != 1 || x.w != input_size_) return -1;
    const int T = x.dims == 1 ? 1 : x.h, dirs = direction_ == 2 ? 2 : 1;
    Mat& y = tops[0];
    y.create(num_output_ * dirs, T);
    if (y.empty()) return -100;
    std::vector<Mat> out_state(states);
    for (size_t s = 0; s < states; s++) {
      out_state[s].create(s == 0 ? num_output_ : hidden_, dirs);
      if (out_state[s].empty()) return -100;
    }
    for (int d = 0; d < dirs; d++) {
      std::vector<float> h(num_output_, 0.f), cell(hidden_, 0.f);
      if (bottoms.size() > 1) {
        const Mat& h0 = bottoms[1];
        if (h0.w != num_output_ || (h0.dims == 2 ? h0.h : 1) < dirs) return -1;
        std::copy(h0.row(d), h0.row(d) + num_output_, h.begin());
        if (lstm_) {
          const Mat& c0 = bottoms[2];
          if (c0.w != hidden_ || (c0.dims == 2 ? c0.h : 1) < dirs) return -1;
          std::copy(c0.row(d), c0.row(d) + hidden_, cell.begin());
        }
      }
      const bool reverse = direction_ == 1 || d == 1;
      for (int step = 0; step < T; step++) {
        const int t = reverse ? T - 1 - step : step;
        const float* xt = x.row(t);
        if (lstm_)
          lstm_step(d, xt, h, cell);
        else
          gru_step(d, xt, h);
        std::copy(h.begin(), h.end(), y.row(t) + d * num_output_);
      }
      std::copy(h.begin(), h.end(), out_state[0].row(d));
      if (lstm_) std::copy(cell.begin(), cell.end(), out_state[1].row(d));
    }
    for (size_t s = 0; s + 1 < tops.size(); s++) tops[s + 1] = dirs == 1 ? out_state[s].reshape(out_state[s].w) : out_state[s];
    return 0;
  }

 private:
  void lstm_step(int d, const float* xt, std::vector<float>& h, std::vector<float>& cell) const {
    const int H = hidden_, I = input_size_, O = num_output_;
    const float* wx = static_cast<const float*>(weight_xc_.data) + static_cast<size_t>(d) * 4 * H * I;
    const float* wh = static_cast<const float*>(weight_hc_.data) + static_cast<size_t>(d) * 4 * H * O;
    const float* b = static_cast<const float*>(bias_c_.data) + static_cast<size_t>(d) * 4 * H;
    std::vector<float> hidden(H);
    for (int q = 0; q < H; q++) {
      float g[4];
      for (int k = 0; k < 4; k++)
        g[k] = dot(wx + static_cast<size_t>(k * H + q) * I, xt, I) + dot(wh + static_cast<size_t>(k * H + q) * O, h.data(), O) +
               b[k * H + q];
      const float ig = sigmoid(g[0]), fg = sigmoid(g[1]), og = sigmoid(g[2]), gg = std::tanh(g[3]);
      cell[q] = fg * cell[q] + ig * gg;
      hidden[q] = og * std::tanh(cell[q]);
    }
    if (O == H) {
      h = hidden;
      return;
    }
    const float* wr = static_cast<const float*>(weight_hr_.data) + static_cast<size_t>(d) * O * H;
    for (int q = 0; q < O; q++) h[q] = dot(wr + static_cast<size_t>(q) * H, hidden.data(), H);
  }

  void gru_step(int d, const float* xt, std::vector<float>& h) const {
    const int H = num_output_, I = input_size_;
    const float* wx = static_cast<const float*>(weight_xc_.data) + static_cast<size_t>(d) * 3 * H * I;
    const float* wh = static_cast<const float*>(weight_hc_.data) + static_cast<size_t>(d) * 3 * H * H;
    const float* b = static_cast<const float*>(bias_c_.data) + static_cast<size_t>(d) * 4 * H;
    std::vector<float> next(H);
    for (int q = 0; q < H; q++) {
      const float r = sigmoid(dot(wx + static_cast<size_t>(q) * I, xt, I) + b[q] + dot(wh + static_cast<size_t>(q) * H, h.data(), H));
      const float u = sigmoid(dot(wx + static_cast<size_t>(H + q) * I, xt, I) + b[H + q] +
                              dot(wh + static_cast<size_t>(H + q) * H, h.data(), H));
      const float n = std::tanh(dot(wx + static_cast<size_t>(2 * H + q) * I, xt, I) + b[2 * H + q] +
                                r * (dot(wh + static_cast<size_t>(2 * H + q) * H, h.data(), H) + b[3 * H + q]));
      next[q] = (1.f - u) * n + u * h[q];
    }
    h = next;
  }

  bool lstm_;
  int num_output_ = 0, hidden_ = 0, weight_data_size_ = 0, direction_ = 0, input_size_ = 0;
  Mat weight_xc_, bias_c_, weight_hc_, weight_hr_;
};

}  // namespace

Layer* create_lstm() { return new Recurrent(true); }
Layer* create_gru() { return new Recurrent(false); }

}  // namespace nn::cpu
