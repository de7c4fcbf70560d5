// Deconvolution and DeconvolutionDepthWise (grouped) as a GEMM (oneDNN sgemm)
// into columns, then a scatter-add of the columns into the output window
// (col2im). The window is the full transposed convolution cut by the pads, or to
// output_w/output_h; output_pad columns/rows past the full result hold the bias.
// (oneDNN's own strided deconvolution primitive was several times slower here.)
#include <algorithm>

#include "nn/cpu/conv_common.h"
#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/dnnl_support.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class Deconvolution : public Layer {
 public:
  static constexpr long long kMaxColumnFloats = 2 << 20;

  explicit Deconvolution(bool grouped) : grouped_(grouped) { one_blob_only = true; }

  int load_param(const ParamDict& pd) override { return read_conv_params(pd, grouped_, true, p_) ? kOk : kFailed; }

  int load_model(const ModelBin& mb) override {
    Mat weight;
    if (!load_conv_weights(mb, p_, grouped_, weight, bias_)) return kFailed;
    // [group][out][in][k] -> [group][out][k][in]: the GEMM's left operand per group.
    const int g = p_.group, icg = p_.num_input() / g, ocg = p_.num_output / g, kk = p_.kernel_w * p_.kernel_h;
    weight_t_.create(p_.weight_data_size);
    if (weight_t_.empty()) return kFailed;
    for (int gi = 0; gi < g; gi++)
      for (int o = 0; o < ocg; o++)
        for (int i = 0; i < icg; i++)
          for (int k = 0; k < kk; k++)
            weight_t_[((static_cast<size_t>(gi) * ocg + o) * kk + k) * icg + i] =
                weight[((static_cast<size_t>(gi) * ocg + o) * icg + i) * kk + k];
    return kOk;
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.dims != 3 || bottom.elemsize != 4 || bottom.elempack != 1 || bottom.c != p_.num_input()) return kFailed;
    const int w = bottom.w, h = bottom.h;
    DeconvWindow wx, wy;
    if (!deconv_window(w, p_.stride_w, p_.extent_w(), p_.output_pad_right, p_.pad_left, p_.pad_right, p_.output_w,
                       wx) ||
        !deconv_window(h, p_.stride_h, p_.extent_h(), p_.output_pad_bottom, p_.pad_top, p_.pad_bottom, p_.output_h, wy))
      return kFailed;
    const int outw = wx.size, outh = wy.size;
    const int g = p_.group, icg = bottom.c / g, ocg = p_.num_output / g;
    const int kk = p_.kernel_w * p_.kernel_h;
    const long long pixels = static_cast<long long>(w) * h;
    top.create(outw, outh, p_.num_output);
    if (top.empty()) return kNoBlob;
    ThreadScope threads(opt.num_threads);
    // Columns for a few output channels at a time: all at once would be
    // kernel-area times the output's size, the largest blob of an upsampling head.
    const int chunk = static_cast<int>(std::clamp<long long>(kMaxColumnFloats / (kk * pixels), 1, ocg));
    Mat cols(static_cast<int>(pixels), chunk * kk);  // no zero fill: the GEMM writes every value
    if (cols.empty()) return kNoBlob;
    for (int gi = 0; gi < g; gi++)
      for (int o0 = 0; o0 < ocg; o0 += chunk) {
        const int count = std::min(chunk, ocg - o0);
        // cols[o * kk + k][pixel] = sum over inputs i of weight[o0 + o][k][i] * in[i][pixel]
        const float* a = static_cast<const float*>(weight_t_.data) + (static_cast<size_t>(gi) * ocg + o0) * kk * icg;
        const float* b = bottom.channel(gi * icg);
        dnnl::sgemm('N', 'N', static_cast<dnnl_dim_t>(count) * kk, pixels, icg, 1.f, a, icg, b,
                    static_cast<dnnl_dim_t>(bottom.cstep), 0.f, static_cast<float*>(cols.data), pixels);
#pragma omp parallel for num_threads(opt.num_threads)
        for (int o = 0; o < count; o++) {
          const int oc = gi * ocg + o0 + o;
          const float* col = static_cast<const float*>(cols.data) + static_cast<size_t>(o) * kk * pixels;
          output_channel(oc, col, w, h, wx, wy, top.channel(oc));
        }
      }
    return kOk;
  }

 private:
  // Output channel oc from its columns (kernel area x w x h): the bias, each
  // tap's columns added, the activation.
  void output_channel(int oc, const float* col, int w, int h, const DeconvWindow& wx, const DeconvWindow& wy,
                      float* out) const {
    const int kw = p_.kernel_w, kh = p_.kernel_h;
    const size_t pixels = static_cast<size_t>(w) * h, plane = static_cast<size_t>(wx.size) * wy.size;
    std::fill(out, out + plane, p_.bias_term ? bias_[oc] : 0.f);
    for (int ky = 0; ky < kh; ky++)
      for (int kx = 0; kx < kw; kx++) add_columns(col + (ky * kw + kx) * pixels, ky, kx, w, h, wx, wy, out);
    activate_run(out, plane, p_.act);
  }

  // col2im for one kernel tap (ky, kx): adds its w x h column values where
  // they land inside the output window.
  void add_columns(const float* col, int ky, int kx, int w, int h, const DeconvWindow& wx, const DeconvWindow& wy,
                   float* out) const {
    const int outw = wx.size, outh = wy.size;
    // The bounds are worked out row by row, as cheap as keeping them: the
    // inner loop then has registers enough for its pointers and stride.
    for (int y = 0; y < h; y++) {
      const int oy = y * p_.stride_h + ky * p_.dilation_h - wy.begin;
      if (oy < 0 || oy >= outh) continue;
      float* row = out + static_cast<size_t>(oy) * outw;
      const float* src = col + static_cast<size_t>(y) * w;
      const int ox0 = kx * p_.dilation_w - wx.begin;
      // Columns whose output lands inside the window.
      const long long ahead = -static_cast<long long>(ox0), room = static_cast<long long>(outw) - ox0;
      const int xb = ahead > 0 ? static_cast<int>((ahead + p_.stride_w - 1) / p_.stride_w) : 0;
      const int xe = room <= 0 ? 0 : static_cast<int>(std::min<long long>(w, (room + p_.stride_w - 1) / p_.stride_w));
      for (int x = xb; x < xe; x++) row[x * p_.stride_w + ox0] += src[x];
    }
  }

  bool grouped_;
  ConvParams p_;
  Mat weight_t_, bias_;
};

}  // namespace

Layer* create_deconvolution() { return new Deconvolution(false); }
Layer* create_deconvolution_depthwise() { return new Deconvolution(true); }

}  // namespace nn::cpu
