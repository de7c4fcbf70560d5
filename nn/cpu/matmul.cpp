// MatMul (numpy-style, batch axes broadcast), Gemm (alpha/beta form with
// optional constant operands) and Embed (index lookup).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/sgemm.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class MatMul : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    trans_b_ = pd.get(0, 0);
    return 0;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return -1;
    const Mat& A = bottoms[0];
    const Mat& B = bottoms[1];
    if (A.elemsize != 4 || B.elemsize != 4 || A.elempack != 1 || B.elempack != 1) return -1;
    Shape sa = logical_shape(A), sb = logical_shape(B);
    // Matrix axes are the two innermost; a 1-D A is a row, a 1-D B a column.
    const int M = sa.dims == 1 ? 1 : sa.extent[sa.dims - 2], K = sa.extent[sa.dims - 1];
    int KB, N;
    if (sb.dims == 1) {
      KB = sb.extent[0], N = 1;
    } else {
      KB = trans_b_ ? sb.extent[sb.dims - 1] : sb.extent[sb.dims - 2];
      N = trans_b_ ? sb.extent[sb.dims - 2] : sb.extent[sb.dims - 1];
    }
    if (K != KB) return -1;
    const int batch_a = sa.dims > 2 ? sa.dims - 2 : 0, batch_b = sb.dims > 2 ? sb.dims - 2 : 0;
    const int batch_dims = std::max(batch_a, batch_b);
    int batch[2] = {1, 1};
    size_t stride_a[2] = {0, 0}, stride_b[2] = {0, 0};
    for (int i = 0; i < batch_dims; i++) {
      const int ia = i - (batch_dims - batch_a), ib = i - (batch_dims - batch_b);
      const int ea = ia >= 0 ? sa.extent[ia] : 1, eb = ib >= 0 ? sb.extent[ib] : 1;
      if (ea != eb && ea != 1 && eb != 1) return -1;
      batch[i + 2 - batch_dims] = std::max(ea, eb);
      stride_a[i + 2 - batch_dims] = ea == 1 ? 0 : sa.stride[ia];
      stride_b[i + 2 - batch_dims] = eb == 1 ? 0 : sb.stride[ib];
    }
    int extent[4], dims = 0;
    for (int i = 2 - batch_dims; i < 2; i++) extent[dims++] = batch[i];
    if (sa.dims > 1) extent[dims++] = M;
    if (sb.dims > 1) extent[dims++] = N;
    if (dims == 0) extent[dims++] = 1;
    create_logical(tops[0], dims, extent);
    if (tops[0].empty()) return -100;
    Shape sc = logical_shape(tops[0]);
    const size_t lda = sa.dims == 1 ? 0 : sa.stride[sa.dims - 2];
    const size_t ldb = sb.dims == 1 ? 1 : sb.stride[sb.dims - 2];
    const size_t ldc = N;
    for (int b0 = 0; b0 < batch[0]; b0++)
      for (int b1 = 0; b1 < batch[1]; b1++) {
        const float* pa = static_cast<const float*>(A.data) + b0 * stride_a[0] + b1 * stride_a[1];
        const float* pb = static_cast<const float*>(B.data) + b0 * stride_b[0] + b1 * stride_b[1];
        size_t out_offset = 0;
        if (batch_dims == 2) out_offset = b0 * sc.stride[0] + b1 * sc.stride[1];
        if (batch_dims == 1) out_offset = b1 * sc.stride[0];
        sgemm(false, sb.dims > 1 && trans_b_, M, N, K, pa, lda, pb, ldb,
              static_cast<float*>(tops[0].data) + out_offset, ldc, false, opt);
      }
    return 0;
  }

 private:
  int trans_b_ = 0;
};

// How a C blob adds to row i, column j of an M x N product, as the constant
// C's broadcast type numbers it: 0 one value, 1 and 2 one per row, 3 one per
// element, 4 one per column; -1 without C, -2 for a shape that fits none.
int broadcast_type(const Mat& C, int M, int N) {
  if (C.empty()) return -1;
  if (C.dims == 1 && C.w == 1) return 0;
  if (C.dims == 1 && C.w == M) return 1;
  if (C.dims == 1 && C.w == N) return 4;
  if (C.dims == 2 && C.w == 1 && C.h == M) return 2;
  if (C.dims == 2 && C.w == N && C.h == M) return 3;
  if (C.dims == 2 && C.w == N && C.h == 1) return 4;
  return -2;
}

class Gemm : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    alpha_ = pd.get(0, 1.f);
    beta_ = pd.get(1, 1.f);
    trans_a_ = pd.get(2, 0);
    trans_b_ = pd.get(3, 0);
    const_a_ = pd.get(4, 0);
    const_b_ = pd.get(5, 0);
    const_c_ = pd.get(6, 0);
    M_ = pd.get(7, 0);
    N_ = pd.get(8, 0);
    K_ = pd.get(9, 0);
    c_type_ = pd.get(10, 0);
    output_n1m_ = pd.get(11, 0);
    output_transpose_ = pd.get(14, 0);
    if ((const_a_ && (M_ <= 0 || K_ <= 0)) || (const_b_ && (N_ <= 0 || K_ <= 0))) return -1;
    const long long mk = static_cast<long long>(M_) * K_, nk = static_cast<long long>(N_) * K_,
                    mn = static_cast<long long>(M_) * N_;
    if (mk > INT32_MAX || nk > INT32_MAX || mn > INT32_MAX) return -1;
    if (const_c_ && (c_type_ == 1 || c_type_ == 2 || c_type_ == 3) && M_ <= 0) return -1;
    if (const_c_ && (c_type_ == 3 || c_type_ == 4) && N_ <= 0) return -1;
    if (const_c_ && (c_type_ < 0 || c_type_ > 4)) return -1;
    return 0;
  }
  int load_model(const ModelBin& mb) override {
    if (const_a_ && (a_ = trans_a_ ? mb.load(M_, K_, 0) : mb.load(K_, M_, 0)).empty()) return -1;
    if (const_b_ && (b_ = trans_b_ ? mb.load(K_, N_, 0) : mb.load(N_, K_, 0)).empty()) return -1;
    if (const_c_) {
      const int n = c_type_ == 0 ? 1 : (c_type_ == 1 || c_type_ == 2 ? M_ : (c_type_ == 3 ? M_ * N_ : N_));
      if (n <= 0 || (c_ = mb.load(n, 0)).empty()) return -1;
    }
    return 0;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    size_t next = 0;
    auto take = [&](bool constant, const Mat& weight) -> Mat {
      if (constant) return weight;
      return next < bottoms.size() ? bottoms[next++] : Mat();
    };
    Mat A = take(const_a_, a_), B = take(const_b_, b_);
    Mat C = const_c_ ? c_ : (next < bottoms.size() ? bottoms[next++] : Mat());
    if (A.empty() || B.empty() || A.dims != 2 || B.dims != 2 || tops.size() != 1) return -1;
    const int M = trans_a_ ? A.w : A.h, K = trans_a_ ? A.h : A.w;
    const int KB = trans_b_ ? B.w : B.h, N = trans_b_ ? B.h : B.w;
    if (K != KB) return -1;
    Mat& Y = tops[0];
    Y.create(N, M);
    if (Y.empty()) return -100;
    sgemm(trans_a_, trans_b_, M, N, K, A, A.w, B, B.w, Y, N, false, opt);
    const int c_type = const_c_ ? c_type_ : broadcast_type(C, M, N);
    const size_t c_needed = c_type == 0 ? 1 : c_type == 3 ? static_cast<size_t>(M) * N : c_type == 4 ? N : M;
    if (c_type < -1 || (c_type >= 0 && static_cast<size_t>(C.w) * C.h * C.d * C.c < c_needed)) return -1;
    const float* c = C;
    for (int i = 0; i < M; i++)
      for (int j = 0; j < N; j++) {
        float add = 0.f;
        switch (c_type) {
          case 0: add = c[0]; break;
          case 1: case 2: add = c[i]; break;
          case 3: add = c[static_cast<size_t>(i) * N + j]; break;
          case 4: add = c[j]; break;
          default: break;
        }
        float& y = Y.row(i)[j];
        y = (y + add * beta_) * alpha_;
      }
    if (output_transpose_) {
      Mat t(M, N);
      if (t.empty()) return -100;
      for (int i = 0; i < M; i++)
        for (int j = 0; j < N; j++) t.row(j)[i] = Y.row(i)[j];
      Y = t;
    }
    if (output_n1m_) Y = Y.reshape(Y.w, 1, Y.h);
    if (Y.empty()) return -100;
    return 0;
  }

 private:
  float alpha_ = 1.f, beta_ = 1.f;
  int trans_a_ = 0, trans_b_ = 0, const_a_ = 0, const_b_ = 0, const_c_ = 0, M_ = 0, N_ = 0, K_ = 0, c_type_ = 0;
  int output_n1m_ = 0, output_transpose_ = 0;
  Mat a_, b_, c_;
};

class Embed : public Layer {
 public:
  Embed() { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    num_output_ = pd.get(0, 0);
    input_dim_ = pd.get(1, 0);
    bias_term_ = pd.get(2, 0);
    weight_data_size_ = pd.get(3, 0);
    return num_output_ > 0 && input_dim_ > 0 &&
                   weight_data_size_ == static_cast<long long>(num_output_) * input_dim_
               ? 0
               : -1;
  }
  int load_model(const ModelBin& mb) override {
    weight_ = mb.load(weight_data_size_, 0);
    if (weight_.empty() || weight_.elemsize != 4) return -1;
    if (bias_term_ && (bias_ = mb.load(num_output_, 1)).empty()) return -1;
    return 0;
  }
  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return -1;
    const int words = bottom.w * bottom.h * bottom.d * bottom.c;
    Mat flat = bottom.reshape(words);
    top.create(num_output_, words);
    if (top.empty() || flat.empty()) return -100;
    for (int i = 0; i < words; i++) {
      const int word = std::clamp(static_cast<int>(flat[i]), 0, input_dim_ - 1);
      const float* w = static_cast<const float*>(weight_.data) + static_cast<size_t>(word) * num_output_;
      float* out = top.row(i);
      for (int k = 0; k < num_output_; k++) out[k] = w[k] + (bias_term_ ? bias_[k] : 0.f);
    }
    return 0;
  }

 private:
  int num_output_ = 0, input_dim_ = 0, bias_term_ = 0, weight_data_size_ = 0;
  Mat weight_, bias_;
};

}  // namespace

Layer* create_matmul() { return new MatMul(); }
Layer* create_gemm() { return new Gemm(); }
Layer* create_embed() { return new Embed(); }

}  // namespace nn::cpu
