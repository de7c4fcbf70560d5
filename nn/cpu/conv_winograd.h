#pragma once
// 3 x 3 convolutions of stride 1 by Winograd's F(4x4, 3x3): each 4 x 4 block
// of outputs from a 6 x 6 block of inputs with 36 multiply-adds per channel
// pair instead of 144, where oneDNN has only direct kernels (AVX2 and below).
// Its sums are formed in another order than a direct convolution's: the
// results differ from oneDNN's by rounding, about a millionth of the sum of
// |weight x input| (the transforms scale terms by up to 64 before they cancel).
#include "nn/cpu/activation.h"
#include "nn/cpu/conv_common.h"
#include "nn/mat.h"
#include "nn/option.h"
#include "nn/status.h"

namespace nn::cpu {

// The processor has AVX2 with FMA, and oneDNN's ISA cap (ONEDNN_MAX_CPU_ISA)
// allows AVX2: the same cap turns this path off for a test of the other.
bool winograd_kernels_usable();

class Winograd3x3 {
 public:
  // Whether a layer of these parameters takes this path on this machine: 3 x
  // 3, stride 1, no dilation, one group, no constant padding other than 0,
  // input and output channels multiples of 8 with at least 16 inputs.
  static bool applies(const ConvParams& p);

  // Transforms the weights ([oc][ic][3][3]) with opt's threads; the layer's
  // bias and activation. False when out of memory.
  bool prepare(const ConvParams& p, const Mat& weight, const Mat& bias, const Option& opt);

  // One forward pass with the given padding (zeros). Any element pack in;
  // out in packs of 8 when the options allow packing, plain otherwise. kOk,
  // kFailed for an input of the wrong channel count or an empty output,
  // kNoBlob when out of memory.
  int forward(const Mat& bottom, Mat& top, int pad_left, int pad_right, int pad_top, int pad_bottom,
              const Option& opt) const;

 private:
  int ic_ = 0, oc_ = 0;
  Mat u_;  // [36][ic][oc]
  Mat bias_;
  Activation act_;
};

}  // namespace nn::cpu
