#include "nn/cpu/sgemm.h"

#include <algorithm>

#include "nn/cpu/dnnl_support.h"
#include "nn/cpu/elementwise.h"

namespace nn::cpu {

void sgemm(bool trans_a, bool trans_b, int M, int N, int K, const float* a, size_t lda, const float* b, size_t ldb,
           float* c, size_t ldc, bool accumulate, const Option& opt) {
  if (M <= 0 || N <= 0) return;
  if (K <= 0) {
    if (!accumulate)
      for (int i = 0; i < M; i++) std::fill(c + i * ldc, c + i * ldc + N, 0.f);
    return;
  }
  // A multiply-add costs far less than an element-wise step's memory traffic.
  const size_t work = static_cast<size_t>(M) * N * K / 16;
  ThreadScope threads(threads_for(work, opt));
  // oneDNN checks the strides against the stored widths even where a dimension is 1.
  const auto width = [](bool trans, int rows, int cols) { return static_cast<dnnl_dim_t>(trans ? rows : cols); };
  dnnl::sgemm(trans_a ? 'T' : 'N', trans_b ? 'T' : 'N', M, N, K, 1.f, a,
              std::max<dnnl_dim_t>(static_cast<dnnl_dim_t>(lda), width(trans_a, M, K)), b,
              std::max<dnnl_dim_t>(static_cast<dnnl_dim_t>(ldb), width(trans_b, K, N)), accumulate ? 1.f : 0.f, c,
              std::max<dnnl_dim_t>(static_cast<dnnl_dim_t>(ldc), N));
}

}  // namespace nn::cpu
