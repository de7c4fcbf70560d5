// MatMul (numpy-style, batch axes broadcast), Gemm (alpha/beta form with
// optional constant operands) and Embed (index lookup).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/sgemm.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

// The batch axes of a product (those before the two matrix axes), at most
// two, aligned right: their extents and each operand's strides (0 where it
// broadcasts).
struct Batches {
  int dims = 0;
  int extent[2] = {1, 1};
  size_t stride_a[2] = {0, 0}, stride_b[2] = {0, 0};
};

// False when the operands' batch axes do not broadcast.
bool batch_axes(const Shape& sa, const Shape& sb, Batches& out) {
  const int batch_a = sa.dims > 2 ? sa.dims - 2 : 0, batch_b = sb.dims > 2 ? sb.dims - 2 : 0;
  out.dims = std::max(batch_a, batch_b);
  for (int i = 0; i < out.dims; i++) {
    const int ia = i - (out.dims - batch_a), ib = i - (out.dims - batch_b);
    const int ea = ia >= 0 ? sa.extent[ia] : 1, eb = ib >= 0 ? sb.extent[ib] : 1;
    if (ea != eb && ea != 1 && eb != 1) return false;
    const int k = i + 2 - out.dims;
    out.extent[k] = std::max(ea, eb);
    out.stride_a[k] = ea == 1 ? 0 : sa.stride[ia];
    out.stride_b[k] = eb == 1 ? 0 : sb.stride[ib];
  }
  return true;
}

class MatMul : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    trans_b_ = pd.get(0, 0);
    return kOk;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return kFailed;
    const Mat& A = bottoms[0];
    const Mat& B = bottoms[1];
    if (A.elemsize != 4 || B.elemsize != 4 || A.elempack != 1 || B.elempack != 1) return kFailed;
    const Shape sa = logical_shape(A), sb = logical_shape(B);
    // Matrix axes are the two innermost; a 1-D A is a row, a 1-D B a column.
    const int M = sa.dims == 1 ? 1 : sa.extent[sa.dims - 2], K = sa.extent[sa.dims - 1];
    const bool column = sb.dims == 1;
    const int KB = column ? sb.extent[0] : sb.extent[sb.dims - (trans_b_ ? 1 : 2)];
    const int N = column ? 1 : sb.extent[sb.dims - (trans_b_ ? 2 : 1)];
    if (K != KB) return kFailed;
    Batches bt;
    if (!batch_axes(sa, sb, bt)) return kFailed;
    int extent[4], dims = 0;
    for (int i = 2 - bt.dims; i < 2; i++) extent[dims++] = bt.extent[i];
    if (sa.dims > 1) extent[dims++] = M;
    if (sb.dims > 1) extent[dims++] = N;
    if (dims == 0) extent[dims++] = 1;
    create_logical(tops[0], dims, extent);
    if (tops[0].empty()) return kNoBlob;
    multiply_batches(A, B, sa, sb, bt, M, N, K, tops[0], opt);
    return kOk;
  }

 private:
  // One product per batch, each into its place in C.
  void multiply_batches(const Mat& A, const Mat& B, const Shape& sa, const Shape& sb, const Batches& bt, int M, int N,
                        int K, Mat& C, const Option& opt) const {
    const Shape sc = logical_shape(C);
    const size_t lda = sa.dims == 1 ? 0 : sa.stride[sa.dims - 2];
    const size_t ldb = sb.dims == 1 ? 1 : sb.stride[sb.dims - 2];
    const size_t ldc = N;
    // The output's strides of the two batch axes, aligned right as the batches are.
    const size_t out_stride[2] = {bt.dims == 2 ? sc.stride[0] : 0, bt.dims == 2 ? sc.stride[1] : sc.stride[0]};
    for (int b0 = 0; b0 < bt.extent[0]; b0++)
      for (int b1 = 0; b1 < bt.extent[1]; b1++) {
        const float* pa = static_cast<const float*>(A.data) + b0 * bt.stride_a[0] + b1 * bt.stride_a[1];
        const float* pb = static_cast<const float*>(B.data) + b0 * bt.stride_b[0] + b1 * bt.stride_b[1];
        const size_t out_offset = bt.dims == 0 ? 0 : b0 * out_stride[0] + b1 * out_stride[1];
        sgemm(false, sb.dims > 1 && trans_b_, M, N, K, pa, lda, pb, ldb, static_cast<float*>(C.data) + out_offset, ldc,
              false, opt);
      }
  }

  int trans_b_ = 0;
};

// How a C blob given as an input adds to an M x N product, by its shape;
// false for a shape that fits none.
bool broadcast_type(const Mat& C, int M, int N, GemmCType& type) {
  if (C.dims == 1 && C.w == 1)
    type = GemmCType::kScalar;
  else if (C.dims == 1 && C.w == M)
    type = GemmCType::kPerRow;
  else if (C.dims == 1 && C.w == N)
    type = GemmCType::kPerColumn;
  else if (C.dims == 2 && C.w == 1 && C.h == M)
    type = GemmCType::kPerRowMx1;
  else if (C.dims == 2 && C.w == N && C.h == M)
    type = GemmCType::kFull;
  else if (C.dims == 2 && C.w == N && C.h == 1)
    type = GemmCType::kPerColumn;
  else
    return false;
  return true;
}

// The values of C an M x N product of that C type reads.
size_t c_values(GemmCType type, int M, int N) {
  switch (type) {
    case GemmCType::kScalar:
      return 1;
    case GemmCType::kPerRow:
    case GemmCType::kPerRowMx1:
      return static_cast<size_t>(M);
    case GemmCType::kFull:
      return static_cast<size_t>(M) * N;
    case GemmCType::kPerColumn:
      break;
  }
  return static_cast<size_t>(N);
}

// y = (y + c * beta) * alpha over the M x N product, with C's value for each place.
template <typename CAt>
void add_c(Mat& Y, int M, int N, float alpha, float beta, CAt c_at) {
  for (int i = 0; i < M; i++) {
    float* row = Y.row(i);
    for (int j = 0; j < N; j++) row[j] = (row[j] + c_at(i, j) * beta) * alpha;
  }
}

void add_c(GemmCType type, const float* c, Mat& Y, int M, int N, float alpha, float beta) {
  switch (type) {
    case GemmCType::kScalar:
      return add_c(Y, M, N, alpha, beta, [c](int, int) { return c[0]; });
    case GemmCType::kPerRow:
    case GemmCType::kPerRowMx1:
      return add_c(Y, M, N, alpha, beta, [c](int i, int) { return c[i]; });
    case GemmCType::kFull:
      return add_c(Y, M, N, alpha, beta, [c, N](int i, int j) { return c[static_cast<size_t>(i) * N + j]; });
    case GemmCType::kPerColumn:
      return add_c(Y, M, N, alpha, beta, [c](int, int j) { return c[j]; });
  }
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
    const bool known_c_type = to_operation(pd.get(10, 0), GemmCType::kScalar, GemmCType::kPerColumn, c_type_);
    output_n1m_ = pd.get(11, 0);
    output_transpose_ = pd.get(14, 0);
    if ((const_a_ && (M_ <= 0 || K_ <= 0)) || (const_b_ && (N_ <= 0 || K_ <= 0))) return kFailed;
    const long long mk = static_cast<long long>(M_) * K_, nk = static_cast<long long>(N_) * K_,
                    mn = static_cast<long long>(M_) * N_;
    if (mk > INT32_MAX || nk > INT32_MAX || mn > INT32_MAX) return kFailed;
    if (!const_c_) return kOk;
    if (!known_c_type) return kFailed;
    const bool per_row = c_type_ == GemmCType::kPerRow || c_type_ == GemmCType::kPerRowMx1;
    if ((per_row || c_type_ == GemmCType::kFull) && M_ <= 0) return kFailed;
    if ((c_type_ == GemmCType::kFull || c_type_ == GemmCType::kPerColumn) && N_ <= 0) return kFailed;
    return kOk;
  }
  int load_model(const ModelBin& mb) override {
    if (const_a_) {
      a_ = trans_a_ ? mb.load(M_, K_, 0) : mb.load(K_, M_, 0);
      if (a_.empty()) return kFailed;
    }
    if (const_b_) {
      b_ = trans_b_ ? mb.load(K_, N_, 0) : mb.load(N_, K_, 0);
      if (b_.empty()) return kFailed;
    }
    if (const_c_) {
      const size_t n = c_values(c_type_, M_, N_);
      if (n == 0) return kFailed;
      c_ = mb.load(static_cast<int>(n), 0);
      if (c_.empty()) return kFailed;
    }
    return kOk;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    Mat A, B, C;
    operands(bottoms, A, B, C);
    if (A.empty() || B.empty() || A.dims != 2 || B.dims != 2 || tops.size() != 1) return kFailed;
    const int M = trans_a_ ? A.w : A.h, K = trans_a_ ? A.h : A.w;
    const int KB = trans_b_ ? B.w : B.h, N = trans_b_ ? B.h : B.w;
    if (K != KB) return kFailed;
    Mat& Y = tops[0];
    Y.create(N, M);
    if (Y.empty()) return kNoBlob;
    sgemm(trans_a_, trans_b_, M, N, K, A, A.w, B, B.w, Y, N, false, opt);
    if (!scale_and_add_c(C, Y, M, N)) return kFailed;
    if (output_transpose_) {
      Mat t(M, N);
      if (t.empty()) return kNoBlob;
      for (int i = 0; i < M; i++)
        for (int j = 0; j < N; j++) t.row(j)[i] = Y.row(i)[j];
      Y = t;
    }
    if (output_n1m_) Y = Y.reshape(Y.w, 1, Y.h);
    if (Y.empty()) return kNoBlob;
    return kOk;
  }

 private:
  // A, B and C: the constant ones, the others from the inputs in order (C may be absent).
  void operands(const std::vector<Mat>& bottoms, Mat& A, Mat& B, Mat& C) const {
    size_t next = 0;
    auto take = [&](bool constant, const Mat& weight) -> Mat {
      if (constant) return weight;
      return next < bottoms.size() ? bottoms[next++] : Mat();
    };
    A = take(const_a_, a_);
    B = take(const_b_, b_);
    C = take(const_c_, c_);
  }

  // Y = (Y + C * beta) * alpha; false when C fits no broadcast of Y's M x N.
  bool scale_and_add_c(const Mat& C, Mat& Y, int M, int N) const {
    if (C.empty()) {
      add_c(Y, M, N, alpha_, beta_, [](int, int) { return 0.f; });
      return true;
    }
    GemmCType c_type = c_type_;
    if (!const_c_ && !broadcast_type(C, M, N, c_type)) return false;
    if (static_cast<size_t>(C.w) * C.h * C.d * C.c < c_values(c_type, M, N)) return false;
    add_c(c_type, C, Y, M, N, alpha_, beta_);
    return true;
  }

  float alpha_ = 1.f, beta_ = 1.f;
  int trans_a_ = 0, trans_b_ = 0, const_a_ = 0, const_b_ = 0, const_c_ = 0, M_ = 0, N_ = 0, K_ = 0;
  GemmCType c_type_ = GemmCType::kScalar;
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
    return num_output_ > 0 && input_dim_ > 0 && weight_data_size_ == static_cast<long long>(num_output_) * input_dim_
               ? 0
               : -1;
  }
  int load_model(const ModelBin& mb) override {
    weight_ = mb.load(weight_data_size_, 0);
    if (weight_.empty() || weight_.elemsize != 4) return kFailed;
    if (!bias_term_) return kOk;
    bias_ = mb.load(num_output_, 1);
    return bias_.empty() ? kFailed : kOk;
  }
  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    const int words = bottom.w * bottom.h * bottom.d * bottom.c;
    Mat flat = bottom.reshape(words);
    top.create(num_output_, words);
    if (top.empty() || flat.empty()) return kNoBlob;
    for (int i = 0; i < words; i++) {
      const int word = std::clamp(static_cast<int>(flat[i]), 0, input_dim_ - 1);
      const float* w = static_cast<const float*>(weight_.data) + static_cast<size_t>(word) * num_output_;
      float* out = top.row(i);
      for (int k = 0; k < num_output_; k++) out[k] = w[k] + (bias_term_ ? bias_[k] : 0.f);
    }
    return kOk;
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
