#pragma once
// Single-precision matrix products through oneDNN's GEMM: one routine for
// every shape, so a new input size costs no kernel generation.
#include <cstddef>

#include "nn/option.h"

namespace nn::cpu {

// C[M x N] = A[M x K] * B[K x N], plus C's old values when accumulate.
// A is given as K x M when trans_a, B as N x K when trans_b; lda, ldb and ldc
// are row strides in floats. Small products run on the calling thread only.
void sgemm(bool trans_a, bool trans_b, int M, int N, int K, const float* a, size_t lda, const float* b, size_t ldb,
           float* c, size_t ldc, bool accumulate, const Option& opt);

}  // namespace nn::cpu
