/*
 * Reads convolution, deconvolution and inner-product parameters from a ParamDict, rejecting sets
 * that are inconsistent or too large for int arithmetic. It loads the weights, bias and int8
 * scales from a ModelBin and turns int8 weights into floats. It also computes per-axis geometry:
 * output sizes, "same" padding and the deconvolution output window. The layers call
 * read_conv_params or read_inner_product_params first, then load_conv_weights with the same
 * ConvParams. After that come the size helpers, per axis, at forward time.
 */
#include "nn/cpu/conv_common.h"

#include <cstdint>

namespace nn::cpu {

namespace {
// Upper bound on explicit pads, output pads and fixed deconvolution output sizes, so that sums
// with the input size stay within the checks below.
constexpr int kMaxPad = 1 << 20;

bool is_same_pad(int pad) { return pad == kPadSameUpper || pad == kPadSameLower; }
}  // namespace

int ConvParams::num_input() const {
  // Weights hold kw*kh*(ic/group)*(oc/group)*group = kw*kh*ic*oc/group values, so dividing by
  // kw*kh*oc/group gives ic. For example, 3x3 weights, oc 64, group 1 and 18432 values give 18432
  // / 576 = 32.
  const long long per_input = static_cast<long long>(kernel_w) * kernel_h * (num_output / group);
  return per_input > 0 ? static_cast<int>(weight_data_size / per_input) : 0;
}

bool read_conv_params(const ParamDict& pd, bool grouped, bool deconv, ConvParams& p) {
  p.num_output = pd.get(0, 0);
  p.kernel_w = pd.get(1, 0);
  p.dilation_w = pd.get(2, 1);
  p.stride_w = pd.get(3, 1);
  p.pad_left = pd.get(4, 0);
  p.bias_term = pd.get(5, 0);
  p.weight_data_size = pd.get(6, 0);
  p.group = grouped ? pd.get(7, 1) : 1;
  p.int8_scale_term = deconv ? 0 : pd.get(8, 0);
  // Each height-side value falls back to its width-side one. pad_top and pad_right fall back to
  // pad_left, and pad_bottom falls back to pad_top, so one pad value pads all four sides.
  p.kernel_h = pd.get(11, p.kernel_w);
  p.dilation_h = pd.get(12, p.dilation_w);
  p.stride_h = pd.get(13, p.stride_w);
  p.pad_right = pd.get(15, p.pad_left);
  p.pad_top = pd.get(14, p.pad_left);
  p.pad_bottom = pd.get(16, p.pad_top);
  // Id 18 means output_pad_right for deconvolution and pad_value for convolution. Deconvolution
  // never reads int8 scales.
  if (deconv) {
    p.output_pad_right = pd.get(18, 0);
    p.output_pad_bottom = pd.get(19, p.output_pad_right);
    p.output_w = pd.get(20, 0);
    p.output_h = pd.get(21, p.output_w);
  } else {
    p.pad_value = pd.get(18, 0.f);
  }
  if (!read_activation(pd, p.act)) return false;
  if (p.num_output <= 0 || p.kernel_w <= 0 || p.kernel_h <= 0 || p.dilation_w <= 0 || p.dilation_h <= 0 ||
      p.stride_w <= 0 || p.stride_h <= 0 || p.group <= 0 || p.num_output % p.group != 0 || p.weight_data_size <= 0 ||
      p.output_pad_right < 0 || p.output_pad_bottom < 0 || p.output_w < 0 || p.output_h < 0)
    return false;
  // Bounds that keep every size computation inside int.
  if (p.kernel_w > 4096 || p.kernel_h > 4096 || p.dilation_w > 4096 || p.dilation_h > 4096 || p.stride_w > 4096 ||
      p.stride_h > 4096)
    return false;
  if (p.output_pad_right > kMaxPad || p.output_pad_bottom > kMaxPad || p.output_w > kMaxPad || p.output_h > kMaxPad)
    return false;
  const long long per_input = static_cast<long long>(p.kernel_w) * p.kernel_h * (p.num_output / p.group);
  // per_input is positive here, because num_output > 0 and num_output is a multiple of group.
  if (p.weight_data_size % per_input != 0) return false;
  // weight_data_size = kw * kh * num_input * num_output / group
  if ((p.weight_data_size / per_input) % p.group != 0) return false;
  const int pads[] = {p.pad_left, p.pad_right, p.pad_top, p.pad_bottom};
  for (int pad : pads)
    if ((pad < 0 && !is_same_pad(pad)) || pad > kMaxPad) return false;
  return true;
}

bool read_inner_product_params(const ParamDict& pd, ConvParams& p) {
  p.num_output = pd.get(0, 0);
  p.bias_term = pd.get(1, 0);
  p.weight_data_size = pd.get(2, 0);
  p.int8_scale_term = pd.get(8, 0);
  p.kernel_w = p.kernel_h = 1;
  if (!read_activation(pd, p.act)) return false;
  // Each output needs the same number of weights, so the weight count must be a whole multiple of
  // num_output.
  return p.num_output > 0 && p.weight_data_size > 0 && p.weight_data_size % p.num_output == 0;
}

bool load_conv_weights(const ModelBin& mb, const ConvParams& p, bool grouped, Mat& weight, Mat& bias) {
  weight = mb.load(p.weight_data_size, 0);
  if (weight.empty()) return false;
  if (p.bias_term) {
    bias = mb.load(p.num_output, 1);
    if (bias.empty()) return false;
  } else {
    bias.release();
  }
  Mat scales;
  if (p.int8_scale_term) {
    // Grouped layers read one scale per group and the others one per output. The bottom scale, and
    // the extra value read when int8_scale_term > 100, are only checked for presence.
    scales = mb.load(grouped ? p.group : p.num_output, 1);
    Mat bottom_scale = mb.load(1, 1);
    if (scales.empty() || bottom_scale.empty()) return false;
    if (p.int8_scale_term > 100 && mb.load(1, 1).empty()) return false;
  }
  if (weight.elemsize == 1) {
    // int8 storage: back to float with the per-channel scale (w = q / scale).
    if (scales.empty()) return false;
    Mat f(p.weight_data_size);
    const auto* q = static_cast<const signed char*>(weight.data);
    // Consecutive runs of weights share a scale. With 64 scales and 36864 weights, per_scale is
    // 576 and weight i uses scale i/576. A zero scale gives a zero weight instead of a division.
    const int per_scale = p.weight_data_size / scales.w;
    for (int i = 0; i < p.weight_data_size; i++) {
      float s = scales[i / per_scale];
      f[i] = s == 0.f ? 0.f : q[i] / s;
    }
    weight = f;
  }
  return true;
}

bool conv_output_size(int size, int before, int after, int extent, int stride, int& out) {
  const long long padded = static_cast<long long>(size) + before + after;
  if (padded < extent || padded > INT32_MAX) return false;
  // A padded size of 7 with extent 3 and stride 2 gives (7-3)/2 + 1 = 3 outputs.
  out = static_cast<int>((padded - extent) / stride + 1);
  return true;
}

bool deconv_window(int in, int stride, int extent, int output_pad, int pad_before, int pad_after, int output_size,
                   DeconvWindow& out) {
  // For example, in 4, stride 2, extent 3 and output_pad 1 give full = 3*2 + 3 + 1 = 10.
  const long long full = static_cast<long long>(in - 1) * stride + extent + output_pad;
  long long begin, size;
  if (output_size > 0 || is_same_pad(pad_before)) {
    size = output_size > 0 ? output_size : static_cast<long long>(in) * stride;
    const long long cut = full - size;
    // A fixed size or "same" padding cuts the excess from the full result. With full 10 and size
    // 8, the cut is 2 and begin is 1 for both markers. With a cut of 3, kPadSameUpper starts at 1
    // and kPadSameLower starts at 2.
    begin = pad_before == kPadSameLower ? cut - cut / 2 : (pad_before == kPadSameUpper ? cut / 2 : pad_before);
  } else {
    begin = pad_before;
    size = full - pad_before - pad_after;
  }
  if (full > INT32_MAX || begin < 0 || size <= 0 || begin + size > full) return false;
  out = {static_cast<int>(full), static_cast<int>(begin), static_cast<int>(size)};
  return true;
}

void resolve_same_padding(int size, int extent, int stride, int pad_before, int pad_after, int& before, int& after) {
  if (is_same_pad(pad_before)) {
    // The total padding makes the last strided window end on the last padded sample. For size 6,
    // extent 3 and stride 2, it is 3 + 4 - 6 = 1. kPadSameUpper then gives before 0 and after 1,
    // and kPadSameLower gives before 1 and after 0.
    int total = extent + (size - 1) / stride * stride - size;
    if (total < 0) total = 0;
    before = pad_before == kPadSameUpper ? total / 2 : total - total / 2;
    after = total - before;
  } else {
    before = pad_before;
    after = pad_after;
  }
}

}  // namespace nn::cpu
