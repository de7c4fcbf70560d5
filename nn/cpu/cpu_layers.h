#pragma once
// Creators of the CPU layers; builtin_layers.cpp registers them by type name.
#include "nn/layer.h"

namespace nn::cpu {

Layer* create_input();
Layer* create_convolution();
Layer* create_convolution_depthwise();
Layer* create_deconvolution();
Layer* create_deconvolution_depthwise();
Layer* create_inner_product();
Layer* create_pooling();
Layer* create_batch_norm();
Layer* create_scale();
Layer* create_bias();
Layer* create_relu();
Layer* create_prelu();
Layer* create_clip();
Layer* create_sigmoid();
Layer* create_tanh();
Layer* create_hard_sigmoid();
Layer* create_hard_swish();
Layer* create_swish();
Layer* create_mish();
Layer* create_gelu();
Layer* create_elu();
Layer* create_softmax();
Layer* create_binary_op();
Layer* create_unary_op();
Layer* create_eltwise();
Layer* create_concat();
Layer* create_split();
Layer* create_slice();
Layer* create_crop();
Layer* create_padding();
Layer* create_interp();
Layer* create_pixel_shuffle();
Layer* create_reshape();
Layer* create_flatten();
Layer* create_permute();
Layer* create_squeeze();
Layer* create_expand_dims();
Layer* create_dropout();
Layer* create_noop();
Layer* create_memory_data();
Layer* create_lstm();
Layer* create_gru();
Layer* create_normalize();
Layer* create_layer_norm();
Layer* create_instance_norm();
Layer* create_group_norm();
Layer* create_reduction();
Layer* create_matmul();
Layer* create_gemm();
Layer* create_embed();

// Registers every CPU layer (idempotent). Linking nn_cpu also does it at start-up.
void register_builtin_layers();

}  // namespace nn::cpu
