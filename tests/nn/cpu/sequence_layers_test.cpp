// LSTM, GRU, the normalisation layers, Reduction, MatMul, Gemm, Embed and MemoryData.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"
#include "tests/support/float_tolerance.h"

namespace {

using zenko::test::floatSumError;
using zenko::test::kFloatRounding;
using zenko::test::max_diff;
using zenko::test::random_mat;

// Each step's gates sum `terms` terms within [-1, 1] in float, here and in
// the library in its own order; the gates damp what earlier steps pass on
// (slopes at most 1, a forget gate below 1), so over `steps` steps the
// differences at most add up.
double recurrentTolerance(int terms, int steps) { return steps * 2 * floatSumError(terms, terms); }

float sig(float x) { return 1 / (1 + std::exp(-x)); }

// One LSTM step straight from its equations (gates I F O G): the cell state
// `c` advanced over input row `xt` and the previous output `h` (O values);
// the new hidden state (H values).
std::vector<float> lstm_step(const float* xt, int I, const float* wx, const float* wh, const float* b, int H,
                             const std::vector<float>& h, std::vector<float>& c) {
  const int O = static_cast<int>(h.size());
  std::vector<float> nh(H);
  for (int q = 0; q < H; q++) {
    float g[4];
    for (int k = 0; k < 4; k++) {
      g[k] = b[k * H + q];
      for (int i = 0; i < I; i++) g[k] += wx[(k * H + q) * I + i] * xt[i];
      for (int j = 0; j < O; j++) g[k] += wh[(k * H + q) * O + j] * h[j];
    }
    c[q] = sig(g[1]) * c[q] + sig(g[0]) * std::tanh(g[3]);
    nh[q] = sig(g[2]) * std::tanh(c[q]);
  }
  return nh;
}

// One direction of an LSTM, with the hidden state projected to O outputs by
// wr when given.
void lstm_ref(const nn::Mat& x, const float* wx, const float* wh, const float* b, int H, bool reverse, nn::Mat& y,
              int column, const float* wr = nullptr, int O = 0) {
  const int I = x.w, T = x.h;
  if (!wr) O = H;
  std::vector<float> h(O, 0.f), c(H, 0.f);
  for (int s = 0; s < T; s++) {
    const int t = reverse ? T - 1 - s : s;
    const std::vector<float> nh = lstm_step(x.row(t), I, wx, wh, b, H, h, c);
    for (int q = 0; q < O; q++) {
      h[q] = wr ? 0.f : nh[q];
      for (int j = 0; wr && j < H; j++) h[q] += wr[q * H + j] * nh[j];
    }
    for (int q = 0; q < O; q++) y.row(t)[column + q] = h[q];
  }
}

TEST(SequenceLayersTest, LstmForwardReverseAndBidirectional) {
  std::mt19937 rng(20);
  const int I = 5, H = 4, T = 6;
  nn::Mat x = random_mat(rng, I, T);
  for (int direction = 0; direction < 3; direction++) {
    const int dirs = direction == 2 ? 2 : 1;
    nn::Mat wx = random_mat(rng, I * H * 4 * dirs), b = random_mat(rng, H * 4 * dirs),
            wh = random_mat(rng, H * H * 4 * dirs);
    nn::ParamDict pd;
    pd.set(0, H), pd.set(1, I * H * 4 * dirs), pd.set(2, direction);
    nn::Mat got = zenko::test::run_layer1("LSTM", pd, {wx, b, wh}, x);
    nn::Mat want(H * dirs, T);
    for (int d = 0; d < dirs; d++)
      lstm_ref(x, wx + d * I * H * 4, wh + d * H * H * 4, b + d * H * 4, H, direction == 1 || d == 1, want, d * H);
    EXPECT_LT(max_diff(got, want), recurrentTolerance(I + H + 1, T)) << direction;
  }
}

// A hidden size (3=) other than the output size: the state is projected.
TEST(SequenceLayersTest, LstmProjectsItsHiddenState) {
  std::mt19937 rng(21);
  const int I = 5, H = 6, O = 3, T = 7;
  nn::Mat x = random_mat(rng, I, T);
  nn::Mat wx = random_mat(rng, I * H * 4 * 2), b = random_mat(rng, H * 4 * 2), wh = random_mat(rng, O * H * 4 * 2),
          wr = random_mat(rng, H * O * 2);
  nn::ParamDict pd;
  pd.set(0, O), pd.set(1, I * H * 4 * 2), pd.set(2, 2), pd.set(3, H);
  nn::Mat got = zenko::test::run_layer1("LSTM", pd, {wx, b, wh, wr}, x);
  nn::Mat want(O * 2, T);
  for (int d = 0; d < 2; d++)
    lstm_ref(x, wx + d * I * H * 4, wh + d * O * H * 4, b + d * H * 4, H, d == 1, want, d * O, wr + d * H * O, O);
  ASSERT_EQ(got.w, O * 2);
  // The gates' sums, then the projection's H terms.
  EXPECT_LT(max_diff(got, want), recurrentTolerance(I + O + 1 + H, T));
}

TEST(SequenceLayersTest, GruFollowsItsEquations) {
  std::mt19937 rng(21);
  const int I = 3, H = 4, T = 5;
  nn::Mat x = random_mat(rng, I, T), wx = random_mat(rng, I * H * 3), b = random_mat(rng, H * 4),
          wh = random_mat(rng, H * H * 3);
  nn::ParamDict pd;
  pd.set(0, H), pd.set(1, I * H * 3), pd.set(2, 0);
  nn::Mat got = zenko::test::run_layer1("GRU", pd, {wx, b, wh}, x);
  std::vector<float> h(H, 0.f);
  nn::Mat want(H, T);
  auto dotx = [&](int row, int t) {
    float s = 0;
    for (int i = 0; i < I; i++) s += wx[row * I + i] * x.row(t)[i];
    return s;
  };
  auto doth = [&](int row) {
    float s = 0;
    for (int j = 0; j < H; j++) s += wh[row * H + j] * h[j];
    return s;
  };
  for (int t = 0; t < T; t++) {
    std::vector<float> nh(H);
    for (int q = 0; q < H; q++) {
      float r = sig(dotx(q, t) + b[q] + doth(q));
      float u = sig(dotx(H + q, t) + b[H + q] + doth(H + q));
      float n = std::tanh(dotx(2 * H + q, t) + b[2 * H + q] + r * (doth(2 * H + q) + b[3 * H + q]));
      nh[q] = (1 - u) * n + u * h[q];
    }
    h = nh;
    for (int q = 0; q < H; q++) want.row(t)[q] = h[q];
  }
  const double tolerance = recurrentTolerance(I + H + 2, T);
  EXPECT_LT(max_diff(got, want), tolerance);

  // Both directions: weight_data_size counts both; the forward half is the result above.
  auto twice = [](const nn::Mat& m) {
    std::vector<float> v(static_cast<const float*>(m.data), static_cast<const float*>(m.data) + m.w);
    v.insert(v.end(), v.begin(), v.end());
    return zenko::test::vec(v);
  };
  nn::ParamDict both;
  both.set(0, H), both.set(1, I * H * 3 * 2), both.set(2, 2);
  nn::Mat got2 = zenko::test::run_layer1("GRU", both, {twice(wx), twice(b), twice(wh)}, x);
  ASSERT_EQ(got2.w, 2 * H);
  ASSERT_EQ(got2.h, T);
  for (int t = 0; t < T; t++)
    for (int q = 0; q < H; q++) EXPECT_NEAR(got2.row(t)[q], want.row(t)[q], tolerance) << t << " " << q;
}

TEST(SequenceLayersTest, NormalisationLayersGiveZeroMeanUnitVariance) {
  std::mt19937 rng(22);
  nn::Mat in = random_mat(rng, 6, 5, 4, -2.f, 5.f);
  auto stats = [](const float* p, int n, float& mean, float& var) {
    double s = 0, sq = 0;
    for (int i = 0; i < n; i++) s += p[i], sq += p[i] * p[i];
    mean = static_cast<float>(s / n), var = static_cast<float>(sq / n - (s / n) * (s / n));
  };
  nn::ParamDict inorm;
  inorm.set(0, 4), inorm.set(1, 1e-5f), inorm.set(2, 0);
  nn::Mat i_out = zenko::test::run_layer1("InstanceNorm", inorm, {}, in);
  nn::ParamDict gnorm;
  gnorm.set(0, 2), gnorm.set(1, 4), gnorm.set(2, 1e-5f), gnorm.set(3, 0);
  nn::Mat g_out = zenko::test::run_layer1("GroupNorm", gnorm, {}, in);
  nn::ParamDict lnorm;
  lnorm.set(0, 6), lnorm.set(1, 1e-5f), lnorm.set(2, 0);
  nn::Mat l_out = zenko::test::run_layer1("LayerNorm", lnorm, {}, in);
  // The layers sum up to 60 values within [-2, 5], and their squares, in
  // float: the rounding of those sums moves the mean and the variance they
  // divide by, relative to a variance of about 3 or more (uniform on [-2, 5]
  // gives 4); and the variance comes out below 1 by eps over the variance.
  const double meanTolerance = floatSumError(60, 60 * 5) / 60 / std::sqrt(3.0);
  const double varianceTolerance = 1e-5 / 3 + 2 * floatSumError(60, 60 * 25) / 60 / 3;
  for (int q = 0; q < 4; q++) {
    float m, v;
    stats(i_out.channel(q), 30, m, v);
    EXPECT_NEAR(m, 0.f, meanTolerance);
    EXPECT_NEAR(v, 1.f, varianceTolerance);
    stats(l_out.channel(q).row(2), 6, m, v);
    EXPECT_NEAR(m, 0.f, meanTolerance);
    EXPECT_NEAR(v, 1.f, varianceTolerance);
  }
  for (int g = 0; g < 2; g++) {
    std::vector<float> both(g_out.channel(2 * g).row(0), g_out.channel(2 * g).row(0) + 30);
    both.insert(both.end(), g_out.channel(2 * g + 1).row(0), g_out.channel(2 * g + 1).row(0) + 30);
    float m, v;
    stats(both.data(), 60, m, v);
    EXPECT_NEAR(m, 0.f, meanTolerance);
    EXPECT_NEAR(v, 1.f, varianceTolerance);
  }
  // A 1-D blob: each value is a channel.
  nn::Mat g1 = zenko::test::run_layer1("GroupNorm", gnorm, {}, zenko::test::vec({1.f, 3.f, -2.f, 6.f}));
  ASSERT_EQ(g1.w, 4);
  // Groups {1, 3} and {-2, 6}: variances 1 and 16, so the values come out
  // as 1 / sqrt(1 + eps), short of 1 by eps / 2, after a few roundings.
  for (int i = 0; i < 4; i++) EXPECT_NEAR(g1[i], i % 2 ? 1.f : -1.f, 1e-5 / 2 + 8 * kFloatRounding) << i;
  nn::ParamDict l2;
  l2.set(0, 0), l2.set(4, 1), l2.set(2, 0.f), l2.set(3, 1), l2.set(1, 1);
  nn::Mat n_out = zenko::test::run_layer1("Normalize", l2, {zenko::test::vec({2.f})}, in);
  float ss = 0;
  for (int q = 0; q < 4; q++) ss += n_out.channel(q)[7] * n_out.channel(q)[7];
  // Unit length across channels, then scaled by 2: a dozen roundings, here
  // and in the library, of values whose squares sum to 4.
  EXPECT_NEAR(ss, 4.f, floatSumError(12, 4));
}

// Normalize divides by the norm of the squares' sum s as its eps mode bounds
// it: sqrt(s + eps), max(sqrt(s), eps) or sqrt(max(s, eps)). A channel of
// [3, 4] (s = 25) against eps 16 and eps 36 tells the three apart.
TEST(SequenceLayersTest, NormalizeEpsModes) {
  nn::Mat in(2, 1, 1);
  in[0] = 3.f, in[1] = 4.f;
  const struct {
    int mode;
    float eps;
    float norm;
  } cases[] = {
      {0, 16.f, std::sqrt(41.f)}, {1, 16.f, 16.f}, {2, 16.f, 5.f},
      {0, 36.f, std::sqrt(61.f)}, {1, 36.f, 36.f}, {2, 36.f, 6.f},
  };
  for (const auto& c : cases) {
    nn::ParamDict pd;
    pd.set(0, 1), pd.set(2, c.eps), pd.set(9, c.mode);  // across the channel's values, no scale
    const nn::Mat out = zenko::test::run_layer1("Normalize", pd, {}, in);
    ASSERT_EQ(out.w, 2) << c.mode;
    // A square root and a division in double, rounded to float, on each side.
    EXPECT_NEAR(out[0], 3.f / c.norm, 4 * kFloatRounding) << c.mode << " eps " << c.eps;
    EXPECT_NEAR(out[1], 4.f / c.norm, 4 * kFloatRounding) << c.mode << " eps " << c.eps;
  }
  nn::ParamDict bad;
  bad.set(0, 1), bad.set(9, 3);
  std::vector<nn::Mat> out;
  EXPECT_NE(zenko::test::run_layer("Normalize", bad, {}, {in}, out), 0) << "no eps mode 3";
}

TEST(SequenceLayersTest, ReductionTable) {
  nn::Mat in(3, 2, 2);
  for (int i = 0; i < 6; i++) in.channel(0)[i] = static_cast<float>(i + 1), in.channel(1)[i] = static_cast<float>(-i);
  struct Case {
    int op;
    std::vector<int> axes;
    int keepdims;
    std::vector<float> want;
    int dims;
  } cases[] = {
      {0, {}, 0, {6.f}, 1},                                  // sum of all: 21 - 15
      {3, {0}, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 2},  // mean over channels
      {4, {2}, 1, {3, 6, 0, -3}, 3},                         // max along w, kept
      {8, {1, 2}, 0, {std::sqrt(91.f), std::sqrt(55.f)}, 1},
      {5, {-1}, 0, {1, 4, -2, -5}, 2},
      {1, {}, 0, {36.f}, 1},             // sum of magnitudes: 21 + 15
      {2, {1, 2}, 0, {91.f, 55.f}, 1},   // sum of squares per channel
      {6, {2}, 0, {6, 120, 0, -60}, 2},  // product along w
      {7, {1, 2}, 0, {21.f, 15.f}, 1},   // L1 per channel
      {9, {}, 0, {std::log(6.f)}, 1},    // log of the sum
      {10,
       {0},
       0,
       {std::log(std::exp(1.f) + std::exp(0.f)), std::log(std::exp(2.f) + std::exp(-1.f)),
        std::log(std::exp(3.f) + std::exp(-2.f)), std::log(std::exp(4.f) + std::exp(-3.f)),
        std::log(std::exp(5.f) + std::exp(-4.f)), std::log(std::exp(6.f) + std::exp(-5.f))},
       2},  // log-sum-exp over channels
  };
  for (const auto& c : cases) {
    nn::ParamDict pd;
    pd.set(0, c.op), pd.set(1, c.axes.empty() ? 1 : 0), pd.set(4, c.keepdims);
    if (!c.axes.empty()) pd.set_int_array(3, c.axes.data(), static_cast<int>(c.axes.size()));
    nn::Mat out = zenko::test::run_layer1("Reduction", pd, {}, in);
    ASSERT_EQ(out.dims, c.dims) << c.op;
    nn::Mat flat = out.reshape(out.w * out.h * out.c);
    ASSERT_EQ(flat.w, static_cast<int>(c.want.size())) << c.op;
    // Sums, means and extremes of small integers are exact, and a square
    // root or logarithm of an integer is one rounding of the same value on
    // both sides; the exponentials are summed in the same order on both.
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(flat[i], c.want[i]) << c.op << " at " << i;
  }
}

TEST(SequenceLayersTest, MatMulGemmEmbed) {
  std::mt19937 rng(23);
  nn::Mat a = random_mat(rng, 4, 3, 2), b = random_mat(rng, 5, 4);  // batch 2 of 3x4, times 4x5
  std::vector<nn::Mat> out;
  ASSERT_EQ(zenko::test::run_layer("MatMul", nn::ParamDict(), {}, {a, b}, out), 0);
  ASSERT_EQ(out[0].c, 2);
  ASSERT_EQ(out[0].h, 3);
  ASSERT_EQ(out[0].w, 5);
  for (int n = 0; n < 2; n++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 5; j++) {
        float s = 0;
        for (int k = 0; k < 4; k++) s += a.channel(n).row(i)[k] * b.row(k)[j];
        // Four products within [-1, 1], summed in float on both sides.
        EXPECT_NEAR(out[0].channel(n).row(i)[j], s, 2 * floatSumError(4, 4));
      }
  nn::ParamDict gp;
  gp.set(0, 2.f), gp.set(1, 0.5f), gp.set(3, 1);  // B given as N x K
  nn::Mat A = random_mat(rng, 4, 3), B = random_mat(rng, 4, 5), C = random_mat(rng, 5);
  ASSERT_EQ(zenko::test::run_layer("Gemm", gp, {}, {A, B, C}, out), 0);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 5; j++) {
      float s = 0;
      for (int k = 0; k < 4; k++) s += A.row(i)[k] * B.row(j)[k];
      // Five terms below 4.5 in all, summed on both sides, then doubled.
      EXPECT_NEAR(out[0].row(i)[j], (s + 0.5f * C[j]) * 2.f, 2 * 2 * floatSumError(5, 4.5));
    }
  nn::ParamDict ep;
  ep.set(0, 3), ep.set(1, 4), ep.set(2, 0), ep.set(3, 12);
  nn::Mat table = random_mat(rng, 12);
  nn::Mat words = zenko::test::vec({2.f, 0.f, 9.f});
  nn::Mat emb = zenko::test::run_layer1("Embed", ep, {table}, words);
  ASSERT_EQ(emb.h, 3);
  EXPECT_EQ(emb.row(0)[1], table[2 * 3 + 1]);
  EXPECT_EQ(emb.row(2)[0], table[3 * 3]);  // out-of-range words clamp to the last row
}

// C adds by its shape even where M equals N; the product may come out transposed.
TEST(SequenceLayersTest, GemmAddsCByItsShape) {
  std::mt19937 rng(24);
  const int M = 3, N = 3, K = 2;
  nn::Mat A = random_mat(rng, K, M), B = random_mat(rng, N, K);
  auto product = [&](int i, int j) { return A.row(i)[0] * B.row(0)[j] + A.row(i)[1] * B.row(1)[j]; };
  nn::Mat per_row = random_mat(rng, M), per_row_2d = random_mat(rng, 1, M), per_column = random_mat(rng, N, 1),
          full = random_mat(rng, N, M);
  const struct {
    const char* name;
    nn::Mat c;
    std::function<float(int, int)> at;
  } cases[] = {
      {"[M]", per_row, [&](int i, int) { return per_row[i]; }},
      {"[1, M]", per_row_2d, [&](int i, int) { return per_row_2d.row(i)[0]; }},
      {"[N, 1]", per_column, [&](int, int j) { return per_column[j]; }},
      {"[N, M]", full, [&](int i, int j) { return full.row(i)[j]; }},
  };
  for (const auto& c : cases)
    for (const int transposed : {0, 1}) {
      nn::ParamDict pd;
      pd.set(14, transposed);
      std::vector<nn::Mat> out;
      ASSERT_EQ(zenko::test::run_layer("Gemm", pd, {}, {A, B, c.c}, out), 0) << c.name;
      for (int i = 0; i < M; i++)
        for (int j = 0; j < N; j++)
          // Three terms within [-1, 1], summed on both sides.
          EXPECT_NEAR(transposed ? out[0].row(j)[i] : out[0].row(i)[j], product(i, j) + c.at(i, j),
                      2 * floatSumError(3, 3))
              << c.name << " " << transposed;
    }
  std::vector<nn::Mat> out;
  EXPECT_NE(zenko::test::run_layer("Gemm", nn::ParamDict(), {}, {A, B, random_mat(rng, 2)}, out), 0) << "C fits no way";
}

// A constant C is stored with the weights, its broadcast named by parameter 10.
TEST(SequenceLayersTest, GemmConstantCByItsType) {
  std::mt19937 rng(25);
  const int M = 2, N = 3, K = 2;
  nn::Mat A = random_mat(rng, K, M), B = random_mat(rng, N, K), c = random_mat(rng, M * N);
  auto product = [&](int i, int j) { return A.row(i)[0] * B.row(0)[j] + A.row(i)[1] * B.row(1)[j]; };
  const struct {
    int type;
    int values;
    std::function<float(int, int)> at;
  } cases[] = {
      {0, 1, [&](int, int) { return c[0]; }},   {1, M, [&](int i, int) { return c[i]; }},
      {2, M, [&](int i, int) { return c[i]; }}, {3, M * N, [&](int i, int j) { return c[i * N + j]; }},
      {4, N, [&](int, int j) { return c[j]; }},
  };
  for (const auto& k : cases) {
    nn::ParamDict pd;
    pd.set(6, 1), pd.set(7, M), pd.set(8, N), pd.set(10, k.type);
    std::vector<nn::Mat> out;
    ASSERT_EQ(zenko::test::run_layer("Gemm", pd, {nn::Mat(k.values, c.data).clone()}, {A, B}, out), 0) << k.type;
    ASSERT_EQ(out[0].w, N);
    ASSERT_EQ(out[0].h, M);
    for (int i = 0; i < M; i++)
      for (int j = 0; j < N; j++)
        // Three terms within [-1, 1], summed on both sides.
        EXPECT_NEAR(out[0].row(i)[j], product(i, j) + k.at(i, j), 2 * floatSumError(3, 3)) << k.type;
  }
  nn::ParamDict bad;
  bad.set(6, 1), bad.set(7, M), bad.set(8, N), bad.set(10, 5);
  std::vector<nn::Mat> out;
  EXPECT_NE(zenko::test::run_layer("Gemm", bad, {c}, {A, B}, out), 0) << "no C type 5";
}

}  // namespace
