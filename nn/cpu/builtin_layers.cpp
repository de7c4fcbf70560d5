// The CPU layer table. nn_cpu's link interface forces this object in
// (-Wl,--undefined=nn_cpu_builtin_layers_anchor), so its static registration runs
// in every program that links the CPU backend.
#include "nn/cpu/cpu_layers.h"

extern "C" {
// C linkage keeps this symbol's name unmangled, so the linker's --undefined option can name it and
// pull this object into the link.
int nn_cpu_builtin_layers_anchor = 0;
}

namespace nn::cpu {

// Hands each name and factory pair in the table below to register_layer, in table order.
void register_builtin_layers() {
  // Static const, so the table is built once and outlives the call. Each entry maps the type
  // string found in a model to the function that allocates that layer.
  static const struct {
    const char* type;
    LayerCreator creator;
  } table[] = {
      {"Input", create_input},
      {"Convolution", create_convolution},
      {"ConvolutionDepthWise", create_convolution_depthwise},
      {"Deconvolution", create_deconvolution},
      {"DeconvolutionDepthWise", create_deconvolution_depthwise},
      {"InnerProduct", create_inner_product},
      {"Pooling", create_pooling},
      {"BatchNorm", create_batch_norm},
      {"Scale", create_scale},
      {"Bias", create_bias},
      {"ReLU", create_relu},
      {"PReLU", create_prelu},
      {"Clip", create_clip},
      {"Sigmoid", create_sigmoid},
      {"TanH", create_tanh},
      {"HardSigmoid", create_hard_sigmoid},
      {"HardSwish", create_hard_swish},
      {"Swish", create_swish},
      {"Mish", create_mish},
      {"GELU", create_gelu},
      {"ELU", create_elu},
      {"Softmax", create_softmax},
      {"BinaryOp", create_binary_op},
      {"UnaryOp", create_unary_op},
      {"Eltwise", create_eltwise},
      {"Concat", create_concat},
      {"Split", create_split},
      {"Slice", create_slice},
      {"Crop", create_crop},
      {"Padding", create_padding},
      {"Interp", create_interp},
      {"PixelShuffle", create_pixel_shuffle},
      {"Reshape", create_reshape},
      {"Flatten", create_flatten},
      {"Permute", create_permute},
      {"Squeeze", create_squeeze},
      {"ExpandDims", create_expand_dims},
      {"Dropout", create_dropout},
      {"Noop", create_noop},
      {"MemoryData", create_memory_data},
      {"LSTM", create_lstm},
      {"GRU", create_gru},
      {"Normalize", create_normalize},
      {"LayerNorm", create_layer_norm},
      {"InstanceNorm", create_instance_norm},
      {"GroupNorm", create_group_norm},
      {"Reduction", create_reduction},
      {"MatMul", create_matmul},
      {"Gemm", create_gemm},
      {"Embed", create_embed},
  };
  // A name registered twice is passed to register_layer twice. What happens then is up to
  // register_layer.
  for (const auto& entry : table) register_layer(entry.type, entry.creator);
}

namespace {
// The comma expression runs register_builtin_layers during this object's dynamic initialisation,
// and only uses true as the bool's value.
const bool registered = (register_builtin_layers(), true);
}  // namespace

}  // namespace nn::cpu
