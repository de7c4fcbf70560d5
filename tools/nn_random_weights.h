#pragma once
// Weights for a network description whose .bin is not at hand: random values
// of a sensible scale (activations neither vanish nor explode), in the blobs,
// sizes and order the weighted layers read them.
#include <string>
#include <vector>

namespace zenko::tools {

// The .bin bytes for the .param text. Knows Convolution, ConvolutionDepthWise,
// Deconvolution, DeconvolutionDepthWise, InnerProduct, BatchNorm and
// LayerNorm (float32 weights, no int8 scales); false with a message naming
// the line of any other layer that reads weights.
bool random_weights(const std::string& param_text, unsigned seed, std::vector<unsigned char>& bin, std::string& error);

}  // namespace zenko::tools
