// LSTM (gates I F O G, optional projection) and GRU (gates R U N) over a
// sequence [w = features, h = T], in a RecurrentDirection. Optional initial states come as extra blobs.
#include <cmath>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/sgemm.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

float sigmoid(float x) { return 1.f / (1.f + std::exp(-x)); }

const float* at(const Mat& m, size_t offset) { return static_cast<const float*>(m.data) + offset; }

class Recurrent : public Layer {
 public:
  explicit Recurrent(bool lstm) : lstm_(lstm) {}

  int load_param(const ParamDict& pd) override {
    num_output_ = pd.get(0, 0);
    weight_data_size_ = pd.get(1, 0);
    hidden_ = lstm_ ? pd.get(3, num_output_) : num_output_;
    const int gates = lstm_ ? 4 : 3;
    if (!to_operation(pd.get(2, 0), RecurrentDirection::kForward, RecurrentDirection::kBidirectional, direction_))
      return kFailed;
    if (num_output_ <= 0 || hidden_ <= 0 || weight_data_size_ <= 0) return kFailed;
    // weight_data_size counts the input weights of every direction.
    const long long dirs = directions();
    const long long per_input = static_cast<long long>(hidden_) * gates * dirs;
    if (weight_data_size_ % per_input != 0) return kFailed;
    input_size_ = static_cast<int>(weight_data_size_ / per_input);
    // Every weight blob's size must fit the loader's element count.
    if (blob_values({per_input, num_output_}) == 0 || blob_values({hidden_, num_output_, dirs}) == 0 ||
        blob_values({hidden_, 4, dirs}) == 0)
      return kFailed;
    return kOk;
  }

  int load_model(const ModelBin& mb) override {
    const int dirs = directions(), gates = lstm_ ? 4 : 3;
    weight_xc_ = mb.load(input_size_ * hidden_ * gates * dirs, 0);
    bias_c_ = mb.load(hidden_ * 4 * dirs, 0);
    weight_hc_ = mb.load(num_output_ * hidden_ * gates * dirs, 0);
    if (weight_xc_.empty() || bias_c_.empty() || weight_hc_.empty()) return kFailed;
    if (lstm_ && num_output_ != hidden_) {
      weight_hr_ = mb.load(hidden_ * num_output_ * dirs, 0);
      if (weight_hr_.empty()) return kFailed;
    }
    for (const Mat* m : {&weight_xc_, &bias_c_, &weight_hc_})
      if (m->elemsize != 4) return kFailed;
    return kOk;
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    const size_t states = lstm_ ? 2 : 1;
    if ((bottoms.size() != 1 && bottoms.size() != 1 + states) || (tops.size() != 1 && tops.size() != 1 + states))
      return kFailed;
    const Mat& x = bottoms[0];
    if (x.dims > 2 || x.elemsize != 4 || x.elempack != 1 || x.w != input_size_) return kFailed;
    const int T = x.dims == 1 ? 1 : x.h, dirs = directions();
    Mat& y = tops[0];
    y.create(num_output_ * dirs, T);
    if (y.empty()) return kNoBlob;
    std::vector<Mat> out_state(states);
    for (size_t s = 0; s < states; s++) {
      out_state[s].create(s == 0 ? num_output_ : hidden_, dirs);
      if (out_state[s].empty()) return kNoBlob;
    }
    const int gates = lstm_ ? 4 : 3;
    Mat from_input(gates * hidden_, T);
    if (from_input.empty()) return kNoBlob;
    for (int d = 0; d < dirs; d++) {
      std::vector<float> h(num_output_, 0.f), cell(hidden_, 0.f);
      if (bottoms.size() > 1 && !initial_state(bottoms, d, h, cell)) return kFailed;
      input_gates(d, x, from_input, opt);
      run_direction(d, from_input, h, cell, y, opt);
      std::copy(h.begin(), h.end(), out_state[0].row(d));
      if (lstm_) std::copy(cell.begin(), cell.end(), out_state[1].row(d));
    }
    for (size_t s = 0; s + 1 < tops.size(); s++)
      tops[s + 1] = dirs == 1 ? out_state[s].reshape(out_state[s].w) : out_state[s];
    return kOk;
  }

 private:
  int directions() const { return direction_ == RecurrentDirection::kBidirectional ? 2 : 1; }

  // Direction d's starting output (and cell) from the extra input blobs;
  // false when they do not fit.
  bool initial_state(const std::vector<Mat>& bottoms, int d, std::vector<float>& h, std::vector<float>& cell) const {
    const int dirs = directions();
    const Mat& h0 = bottoms[1];
    if (h0.w != num_output_ || (h0.dims == 2 ? h0.h : 1) < dirs) return false;
    std::copy(h0.row(d), h0.row(d) + num_output_, h.begin());
    if (!lstm_) return true;
    const Mat& c0 = bottoms[2];
    if (c0.w != hidden_ || (c0.dims == 2 ? c0.h : 1) < dirs) return false;
    std::copy(c0.row(d), c0.row(d) + hidden_, cell.begin());
    return true;
  }

  // The input's share of every gate at every step of direction d, bias
  // included, in one product: most of the work, and no step waits for it.
  void input_gates(int d, const Mat& x, Mat& from_input, const Option& opt) const {
    const int T = from_input.h, G = from_input.w;
    sgemm(false, true, T, G, input_size_, static_cast<const float*>(x.data), x.w,
          at(weight_xc_, static_cast<size_t>(d) * G * input_size_), input_size_, from_input.row(0), G, false, opt);
    const float* b = at(bias_c_, static_cast<size_t>(d) * 4 * hidden_);
    for (int t = 0; t < T; t++)
      for (int g = 0; g < G; g++) from_input.row(t)[g] += b[g];
  }

  // The steps of direction d over the sequence, each output into its row of y.
  void run_direction(int d, const Mat& from_input, std::vector<float>& h, std::vector<float>& cell, Mat& y,
                     const Option& opt) const {
    const int T = from_input.h, G = from_input.w;
    const bool reverse = direction_ == RecurrentDirection::kReverse || d == 1;
    std::vector<float> from_state(G);
    for (int step = 0; step < T; step++) {
      const int t = reverse ? T - 1 - step : step;
      // The previous output's share of every gate.
      sgemm(false, true, 1, G, num_output_, h.data(), num_output_,
            at(weight_hc_, static_cast<size_t>(d) * G * num_output_), num_output_, from_state.data(), G, false, opt);
      if (lstm_)
        lstm_step(d, from_input.row(t), from_state.data(), h, cell, opt);
      else
        gru_step(d, from_input.row(t), from_state.data(), h);
      std::copy(h.begin(), h.end(), y.row(t) + d * num_output_);
    }
  }

  // xg and hg: the input's (with the bias) and the previous output's share of the gates I F O G.
  void lstm_step(int d, const float* xg, const float* hg, std::vector<float>& h, std::vector<float>& cell,
                 const Option& opt) const {
    const int H = hidden_, O = num_output_;
    std::vector<float> hidden(H);
    for (int q = 0; q < H; q++) {
      float g[4];
      for (int k = 0; k < 4; k++) g[k] = xg[k * H + q] + hg[k * H + q];
      const float ig = sigmoid(g[0]), fg = sigmoid(g[1]), og = sigmoid(g[2]), gg = std::tanh(g[3]);
      cell[q] = fg * cell[q] + ig * gg;
      hidden[q] = og * std::tanh(cell[q]);
    }
    if (O == H) {
      h = hidden;
      return;
    }
    sgemm(false, true, 1, O, H, hidden.data(), H, at(weight_hr_, static_cast<size_t>(d) * O * H), H, h.data(), O, false,
          opt);
  }

  // xg and hg: the input's share (with its bias) and the previous output's share of the gates R U N.
  void gru_step(int d, const float* xg, const float* hg, std::vector<float>& h) const {
    const int H = num_output_;
    const float* b = at(bias_c_, static_cast<size_t>(d) * 4 * H);
    for (int q = 0; q < H; q++) {
      const float r = sigmoid(xg[q] + hg[q]);
      const float u = sigmoid(xg[H + q] + hg[H + q]);
      const float n = std::tanh(xg[2 * H + q] + r * (hg[2 * H + q] + b[3 * H + q]));
      h[q] = (1.f - u) * n + u * h[q];
    }
  }

  bool lstm_;
  int num_output_ = 0, hidden_ = 0, weight_data_size_ = 0, input_size_ = 0;
  RecurrentDirection direction_ = RecurrentDirection::kForward;
  Mat weight_xc_, bias_c_, weight_hc_, weight_hr_;
};

}  // namespace

Layer* create_lstm() { return new Recurrent(true); }
Layer* create_gru() { return new Recurrent(false); }

}  // namespace nn::cpu
