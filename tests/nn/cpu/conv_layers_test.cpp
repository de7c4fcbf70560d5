// Convolution, ConvolutionDepthWise, Deconvolution, DeconvolutionDepthWise and
// InnerProduct against plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "nn/param_dict.h"
#include "tests/nn/cpu/layer_harness.h"
#include "tests/support/float_tolerance.h"

namespace {

using zenko::test::floatSumError;
using zenko::test::max_diff;
using zenko::test::random_mat;

// Reference activation for the type set as param 9: 1 clamps below at 0, 2 scales negatives by a,
// 3 clips to [a, b], 4 is the logistic function, 5 is x·tanh(log(1+e^x)), 6 is x·clamp(a·x+b, 0,
// 1); any other type passes x through.
float act(int type, float x, float a, float b) {
  switch (type) {
    case 1:
      return x > 0 ? x : 0;
    case 2:
      return x > 0 ? x : x * a;
    case 3:
      return std::min(std::max(x, a), b);
    case 4:
      return 1 / (1 + std::exp(-x));
    case 5:
      return x * std::tanh(std::log(1 + std::exp(x)));
    case 6:
      return x * std::min(std::max(x * a + b, 0.f), 1.f);
    default:
      return x;
  }
}

// A negative pad selects one of the same-size modes that same_pads handles (-233 or -234). A
// nonzero pad_value is what the padding is filled with.
struct ConvCase {
  int w, h, inc, outc, kw, kh, dil, stride, pad, group, bias, act;
  float pad_value;
};

// The activation's a and b go in as a two-element Mat under id 10. The pad value is set under id
// 18 only when it is nonzero.
nn::ParamDict conv_params(const ConvCase& c, int weight_size, float a, float b) {
  nn::ParamDict pd;
  pd.set(0, c.outc);
  pd.set(1, c.kw);
  pd.set(11, c.kh);
  pd.set(2, c.dil);
  pd.set(3, c.stride);
  pd.set(4, c.pad);
  pd.set(5, c.bias);
  pd.set(6, weight_size);
  pd.set(7, c.group);
  pd.set(9, c.act);
  nn::Mat ap(2);
  ap[0] = a, ap[1] = b;
  pd.set(10, ap);
  if (c.pad_value != 0.f) pd.set(18, c.pad_value);
  return pd;
}

// Splits the padding that keeps every stride position inside the padded input. For size 10, extent
// 3, stride 2, total is 3 + 8 - 10 = 1: mode -233 puts 0 before and 1 after, while -234 puts 1
// before and 0 after.
void same_pads(int size, int extent, int stride, int mode, int& before, int& after) {
  int total = std::max(extent + (size - 1) / stride * stride - size, 0);
  before = mode == -233 ? total / 2 : total - total / 2;
  after = total - before;
}

// One output value of the reference convolution before its activation: the
// bias and the products over the window of (ox, oy); pl and pt are the left
// and top padding, filled with pad_value.
double conv_at(const ConvCase& c, const nn::Mat& in, const nn::Mat& wt, const nn::Mat& bias, int oc, int ox, int oy,
               int pl, int pt) {
  // For example, inc 6, outc 4 and group 2 give icg 3 and two outputs per group, so oc 3 is in
  // group 1 and reads input channels 3 to 5.
  const int icg = c.inc / c.group, g = oc / (c.outc / c.group);
  // Summed in double, so the reference's own rounding is negligible next to the tolerance.
  double s = c.bias ? bias[oc] : 0.0;
  for (int i = 0; i < icg; i++)
    for (int ky = 0; ky < c.kh; ky++)
      for (int kx = 0; kx < c.kw; kx++) {
        // Positions that fall outside the input read pad_value instead.
        int iy = oy * c.stride - pt + ky * c.dil, ix = ox * c.stride - pl + kx * c.dil;
        float v = iy >= 0 && iy < c.h && ix >= 0 && ix < c.w ? in.channel(g * icg + i).row(iy)[ix] : c.pad_value;
        // Weights are laid out as [oc][i][ky][kx].
        s += v * wt[((oc * icg + i) * c.kh + ky) * c.kw + kx];
      }
  return s;
}

nn::Mat reference_conv(const ConvCase& c, const nn::Mat& in, const nn::Mat& wt, const nn::Mat& bias, float a, float b) {
  // Dilation spreads the kernel out: kw 3 with dil 2 covers 5 columns.
  const int ew = c.dil * (c.kw - 1) + 1, eh = c.dil * (c.kh - 1) + 1;
  int pl = c.pad, pr = c.pad, pt = c.pad, pb = c.pad;
  if (c.pad < 0) same_pads(c.w, ew, c.stride, c.pad, pl, pr), same_pads(c.h, eh, c.stride, c.pad, pt, pb);
  // For example, w 9, pad 1, kernel 3 and stride 2 give (9 + 2 - 3) / 2 + 1 = 5 columns.
  const int outw = (c.w + pl + pr - ew) / c.stride + 1, outh = (c.h + pt + pb - eh) / c.stride + 1;
  nn::Mat out(outw, outh, c.outc);
  for (int oc = 0; oc < c.outc; oc++)
    for (int oy = 0; oy < outh; oy++)
      for (int ox = 0; ox < outw; ox++)
        out.channel(oc).row(oy)[ox] =
            act(c.act, static_cast<float>(conv_at(c, in, wt, bias, oc, ox, oy, pl, pt)), a, b);
  return out;
}

TEST(ConvLayersTest, ConvolutionMatchesReference) {
  const ConvCase cases[] = {
      {9, 7, 3, 4, 3, 3, 1, 1, 1, 1, 1, 0, 0.f},     {9, 7, 3, 4, 3, 3, 1, 2, 1, 1, 0, 1, 0.f},
      {11, 8, 4, 6, 3, 3, 2, 1, 2, 1, 1, 2, 0.f},    {10, 10, 8, 8, 3, 3, 1, 1, 1, 8, 1, 3, 0.f},
      {10, 9, 6, 4, 3, 3, 1, 2, -233, 2, 1, 4, 0.f}, {7, 7, 4, 4, 5, 5, 1, 1, -234, 4, 0, 5, 0.f},
      {8, 6, 2, 3, 1, 1, 1, 1, 0, 1, 1, 6, 0.f},     {9, 7, 3, 4, 3, 3, 1, 1, 2, 1, 1, 0, 0.5f},
      {12, 5, 3, 5, 5, 1, 1, 1, 0, 1, 1, 0, 0.f},    {16, 16, 16, 32, 3, 3, 1, 1, 1, 1, 1, 1, 0.f},
  };
  std::mt19937 rng(1);
  for (const auto& c : cases) {
    // Clip gets the range [-0.2, 0.3] and type 6 gets a = 0.2; the other activations get a = 0.1
    // and b = 0.5.
    const float a = c.act == 3 ? -0.2f : (c.act == 6 ? 0.2f : 0.1f), b = c.act == 3 ? 0.3f : 0.5f;
    // For example, 3x3 kernels over 3 input channels into 4 outputs make 108 weights.
    const int weight_size = c.kw * c.kh * (c.inc / c.group) * c.outc;
    nn::Mat in = random_mat(rng, c.w, c.h, c.inc), wt = random_mat(rng, weight_size), bias = random_mat(rng, c.outc);
    // Any group above 1 goes to the depthwise layer.
    const char* type = c.group == 1 ? "Convolution" : "ConvolutionDepthWise";
    std::vector<nn::Mat> weights{wt};
    if (c.bias) weights.push_back(bias);
    nn::Mat got = zenko::test::run_layer1(type, conv_params(c, weight_size, a, b), weights, in);
    nn::Mat want = reference_conv(c, in, wt, bias, a, b);
    // Products and the bias, all within [-1, 1], summed in float in the
    // library's order; the activations scale a difference by at most 1.5
    // (HardSwish's steepest slope) and round a few times more.
    const int terms = c.kw * c.kh * (c.inc / c.group) + 1;
    EXPECT_LT(max_diff(got, want), 1.5 * floatSumError(terms, terms + 4))
        << "w=" << c.w << " k=" << c.kw << " s=" << c.stride << " pad=" << c.pad << " group=" << c.group
        << " act=" << c.act;
  }
}

TEST(ConvLayersTest, ConvolutionRejectsWrongInputChannels) {
  // The weights fit 3 input channels, but the input has 5, so the layer must return an empty
  // result.
  ConvCase c{6, 6, 3, 4, 3, 3, 1, 1, 1, 1, 0, 0, 0.f};
  std::mt19937 rng(2);
  nn::Mat wt = random_mat(rng, 3 * 3 * 3 * 4);
  EXPECT_TRUE(
      zenko::test::run_layer1("Convolution", conv_params(c, wt.w, 0, 0), {wt}, random_mat(rng, 6, 6, 5)).empty());
}

struct DeconvCase {
  int w, h, inc, outc, k, dil, stride, pad, output_pad, output_w, group, bias, act;
};

// The reference deconvolution's whole fw x fh output planes, before the
// crop, bias and activation: each input value times the kernel, added in.
std::vector<double> deconv_full(const DeconvCase& c, const nn::Mat& in, const nn::Mat& wt, int fw, int fh) {
  const int icg = c.inc / c.group, ocg = c.outc / c.group;
  // The full uncropped output of every channel, accumulated in double.
  std::vector<double> full(static_cast<size_t>(fw) * fh * c.outc, 0.0);
  for (int oc = 0; oc < c.outc; oc++) {
    const int g = oc / ocg;
    for (int i = 0; i < icg; i++)
      for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
          for (int ky = 0; ky < c.k; ky++)
            for (int kx = 0; kx < c.k; kx++)
              full[(static_cast<size_t>(oc) * fh + y * c.stride + ky * c.dil) * fw + x * c.stride + kx * c.dil] +=
                  in.channel(g * icg + i).row(y)[x] * wt[((oc * icg + i) * c.k + ky) * c.k + kx];
  }
  return full;
}

nn::Mat reference_deconv(const DeconvCase& c, const nn::Mat& in, const nn::Mat& wt, const nn::Mat& bias) {
  const int ext = c.dil * (c.k - 1) + 1;
  // For example, w 5, stride 2, k 4 and dil 1 give extent 4 and fw = 4·2 + 4 = 12; pad 1 then
  // crops this to 10 columns.
  const int fw = (c.w - 1) * c.stride + ext + c.output_pad, fh = (c.h - 1) * c.stride + ext + c.output_pad;
  const std::vector<double> full = deconv_full(c, in, wt, fw, fh);
  int x0 = c.pad, y0 = c.pad, outw = fw - 2 * c.pad, outh = fh - 2 * c.pad;
  // A positive output_w overrides pad with a centred square crop. For the pad -233 case, fw = 4·2
  // + 3 = 11, so outw is 10 and x0 is 0.
  if (c.output_w > 0) {
    outw = outh = c.output_w;
    x0 = (fw - outw) / 2, y0 = (fh - outh) / 2;
  }
  nn::Mat out(outw, outh, c.outc);
  for (int oc = 0; oc < c.outc; oc++)
    for (int y = 0; y < outh; y++)
      for (int x = 0; x < outw; x++)
        out.channel(oc).row(y)[x] = act(
            c.act,
            static_cast<float>(full[(static_cast<size_t>(oc) * fh + y + y0) * fw + x + x0] + (c.bias ? bias[oc] : 0.f)),
            0.1f, 0.5f);
  return out;
}

TEST(ConvLayersTest, DeconvolutionMatchesReference) {
  const DeconvCase cases[] = {
      {5, 4, 3, 2, 4, 1, 2, 1, 0, 0, 1, 1, 0},
      {5, 4, 3, 2, 3, 1, 1, 0, 0, 0, 1, 0, 1},
      {6, 5, 4, 4, 3, 1, 2, 1, 1, 0, 1, 1, 4},
      {6, 6, 4, 4, 4, 1, 2, 1, 0, 0, 4, 1, 1},
      {4, 4, 2, 2, 3, 2, 2, 0, 0, 0, 1, 1, 0},
      {5, 5, 2, 3, 3, 1, 2, -233, 0, 10, 1, 1, 0},
      {7, 3, 6, 4, 2, 1, 2, 0, 0, 0, 2, 1, 2},
      // Columns of a million values per output channel: a few channels at a time.
      {256, 256, 2, 6, 4, 1, 2, 1, 0, 0, 2, 1, 0},
  };
  std::mt19937 rng(3);
  for (const auto& c : cases) {
    const int weight_size = c.k * c.k * (c.inc / c.group) * c.outc;
    nn::Mat in = random_mat(rng, c.w, c.h, c.inc), wt = random_mat(rng, weight_size), bias = random_mat(rng, c.outc);
    nn::ParamDict pd;
    pd.set(0, c.outc), pd.set(1, c.k), pd.set(2, c.dil), pd.set(3, c.stride), pd.set(4, c.pad), pd.set(5, c.bias);
    // Id 18 carries output_pad, which enlarges the full planes, and id 20 carries output_w.
    pd.set(6, weight_size), pd.set(7, c.group), pd.set(9, c.act), pd.set(18, c.output_pad), pd.set(20, c.output_w);
    nn::Mat ap(2);
    ap[0] = 0.1f, ap[1] = 0.5f;
    pd.set(10, ap);
    std::vector<nn::Mat> weights{wt};
    if (c.bias) weights.push_back(bias);
    nn::Mat got = zenko::test::run_layer1(c.group == 1 ? "Deconvolution" : "DeconvolutionDepthWise", pd, weights, in);
    // At most k x k products per input channel of the group reach an output,
    // plus the bias, all within [-1, 1]; the activations as in convolution.
    const int terms = c.k * c.k * (c.inc / c.group) + 1;
    EXPECT_LT(max_diff(got, reference_deconv(c, in, wt, bias)), 1.5 * floatSumError(terms, terms + 4))
        << "k=" << c.k << " s=" << c.stride << " pad=" << c.pad << " opad=" << c.output_pad << " group=" << c.group;
  }
}

TEST(ConvLayersTest, InnerProductFlattensOrWorksPerRow) {
  std::mt19937 rng(4);
  nn::Mat wt = random_mat(rng, 12 * 5), bias = random_mat(rng, 5);
  nn::ParamDict pd;
  // Five outputs with bias and 60 weights; activation 1 is the clamp at 0 that the checks below
  // apply.
  pd.set(0, 5), pd.set(1, 1), pd.set(2, 60), pd.set(9, 1);
  // A 2x2x3 blob is one input vector of 12.
  nn::Mat in3 = random_mat(rng, 2, 2, 3);
  nn::Mat out = zenko::test::run_layer1("InnerProduct", pd, {wt, bias}, in3);
  ASSERT_EQ(out.dims, 1);
  ASSERT_EQ(out.w, 5);
  // The input is flattened in reshape's order, which is the order the weights are indexed by
  // below.
  nn::Mat flat = in3.reshape(12);
  // 12 products and the bias, within [-1, 1], summed in float both here and
  // in the library, each in its own order.
  const double tolerance = 2 * floatSumError(13, 13);
  for (int o = 0; o < 5; o++) {
    float s = bias[o];
    for (int i = 0; i < 12; i++) s += wt[o * 12 + i] * flat[i];
    EXPECT_NEAR(out[o], std::max(s, 0.f), tolerance);
  }
  // A 12 x 4 blob is four rows of 12.
  nn::Mat rows = random_mat(rng, 12, 4);
  // A two-dimensional input is handled row by row, giving a 5 x 4 output.
  nn::Mat out2 = zenko::test::run_layer1("InnerProduct", pd, {wt, bias}, rows);
  ASSERT_EQ(out2.w, 5);
  ASSERT_EQ(out2.h, 4);
  for (int r = 0; r < 4; r++)
    for (int o = 0; o < 5; o++) {
      float s = bias[o];
      for (int i = 0; i < 12; i++) s += wt[o * 12 + i] * rows.row(r)[i];
      EXPECT_NEAR(out2.row(r)[o], std::max(s, 0.f), tolerance);
    }
}

}  // namespace
