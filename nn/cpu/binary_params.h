#pragma once
// The parameters of BinaryOp and Eltwise, shared by the CPU layers and the
// Vulkan kernels.
#include "nn/mat.h"
#include "nn/operation_types.h"
#include "nn/param_dict.h"

namespace nn::cpu {

struct BinaryOpParams {
  BinaryOperation op = BinaryOperation::kAdd;
  int with_scalar = 0;
  float b = 0.f;
};

struct EltwiseParams {
  EltwiseOperation op = EltwiseOperation::kProduct;
  Mat coeffs;  // floats, whatever the array type in the file; empty: all 1

  float coeff(int i) const { return coeffs.empty() ? 1.f : coeffs[i]; }
};

// False when the operation is unknown.
bool read_binary_op_params(const ParamDict& pd, BinaryOpParams& p);
bool read_eltwise_params(const ParamDict& pd, EltwiseParams& p);

}  // namespace nn::cpu
