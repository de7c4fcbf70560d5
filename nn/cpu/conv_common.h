#pragma once
// Parameters shared by the convolution and deconvolution layers, read with the
// operator table's ids and defaults, and their weight loading.
#include "nn/cpu/activation.h"
#include "nn/model_bin.h"
#include "nn/operation_types.h"
#include "nn/param_dict.h"

namespace nn::cpu {

struct ConvParams {
  int num_output = 0;
  int kernel_w = 0, kernel_h = 0;
  int dilation_w = 1, dilation_h = 1;
  int stride_w = 1, stride_h = 1;
  int pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
  int bias_term = 0;
  int weight_data_size = 0;
  int group = 1;
  int int8_scale_term = 0;
  float pad_value = 0.f;
  // deconvolution only
  int output_pad_right = 0, output_pad_bottom = 0;
  int output_w = 0, output_h = 0;
  Activation act;

  int num_input() const;  // input channels the weights imply
  int extent_w() const { return dilation_w * (kernel_w - 1) + 1; }
  int extent_h() const { return dilation_h * (kernel_h - 1) + 1; }
};

// False when the parameters are inconsistent (nothing could be computed from them).
bool read_conv_params(const ParamDict& pd, bool grouped, bool deconv, ConvParams& p);

// InnerProduct's parameters, those of a 1x1 convolution; false when inconsistent.
bool read_inner_product_params(const ParamDict& pd, ConvParams& p);

// Loads weight (dequantising int8 storage with its per-channel scales) and bias.
bool load_conv_weights(const ModelBin& mb, const ConvParams& p, bool grouped, Mat& weight, Mat& bias);

// Padding for the "same" pad values kPadSameUpper and kPadSameLower; other
// pads as given.
void resolve_same_padding(int size, int extent, int stride, int pad_before, int pad_after, int& before, int& after);

// A convolution's output size along one axis of `size` samples padded by
// before and after; false when the kernel's extent does not fit or the
// padded size passes int.
bool conv_output_size(int size, int before, int after, int extent, int stride, int& out);

// Along one axis of a deconvolution over `in` samples: the size of the full
// transposed convolution (output_pad included) and the output window in it,
// cut by the pads or to output_size.
struct DeconvWindow {
  int full = 0, begin = 0, size = 0;
};
// False when the window is empty, reaches outside the full result, or a size passes int.
bool deconv_window(int in, int stride, int extent, int output_pad, int pad_before, int pad_after, int output_size,
                   DeconvWindow& out);

}  // namespace nn::cpu
