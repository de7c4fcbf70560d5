#pragma once
// The operation and mode codes of the model format, as the layer parameters
// number them. The CPU layers switch on these; the Vulkan kernels get the
// same values written into their source (nn/vulkan/glsl_constants.h).

namespace nn {

// BinaryOp, parameter 0. The R forms swap the operands: b - a, b / a ...
enum class BinaryOperation {
  kAdd = 0,
  kSub = 1,
  kMul = 2,
  kDiv = 3,
  kMax = 4,
  kMin = 5,
  kPow = 6,
  kRSub = 7,
  kRDiv = 8,
  kRPow = 9,
  kAtan2 = 10,
  kRAtan2 = 11,
};

// Eltwise, parameter 0.
enum class EltwiseOperation {
  kProduct = 0,
  kSum = 1,  // weighted by the coefficients
  kMax = 2,
};

// Reduction, parameter 0.
enum class ReductionOperation {
  kSum = 0,
  kSumAbs = 1,
  kSumSquares = 2,
  kMean = 3,
  kMax = 4,
  kMin = 5,
  kProduct = 6,
  kL1 = 7,
  kL2 = 8,
  kLogSum = 9,
  kLogSumExp = 10,
};

// UnaryOp, parameter 0.
enum class UnaryOperation {
  kAbs = 0,
  kNeg = 1,
  kFloor = 2,
  kCeil = 3,
  kSquare = 4,
  kSqrt = 5,
  kRsqrt = 6,
  kExp = 7,
  kLog = 8,
  kSin = 9,
  kCos = 10,
  kTan = 11,
  kAsin = 12,
  kAcos = 13,
  kAtan = 14,
  kReciprocal = 15,
  kTanh = 16,
};

// Gemm, parameter 10: how the constant C adds to row i, column j of the
// M x N product.
enum class GemmCType {
  kScalar = 0,     // one value
  kPerRow = 1,     // M values
  kPerRowMx1 = 2,  // M values, as an M x 1 matrix
  kFull = 3,       // M x N values
  kPerColumn = 4,  // N values
};

// Normalize, parameter 9: how eps bounds the norm of the squares' sum s.
enum class NormalizeEpsMode {
  kAdd = 0,        // sqrt(s + eps)
  kMaxNorm = 1,    // max(sqrt(s), eps)
  kMaxSquare = 2,  // sqrt(max(s, eps))
};

// Pooling, parameter 0.
enum class PoolingType {
  kMax = 0,
  kAverage = 1,
};

// Pooling, parameter 5.
enum class PoolingPadMode {
  kFull = 0,       // the explicit pads, then whatever lets the last window start inside
  kValid = 1,      // the explicit pads only
  kSameUpper = 2,  // "same" output size, the odd pixel after
  kSameLower = 3,  // "same" output size, the odd pixel before
};

// LSTM and GRU, parameter 2.
enum class RecurrentDirection {
  kForward = 0,
  kReverse = 1,
  kBidirectional = 2,  // both, outputs side by side
};

// Interp, parameter 0.
enum class InterpResizeType {
  kNearest = 1,
  kBilinear = 2,
  kBicubic = 3,
};

// Padding, parameter 4.
enum class PaddingType {
  kConstant = 0,
  kReplicate = 1,
  kReflect = 2,
};

// PixelShuffle, parameter 1: the input channel of output channel c at
// position (sy, sx) of an r x r block.
enum class PixelShuffleMode {
  kChannelMajor = 0,  // (c * r + sy) * r + sx
  kBlockMajor = 1,    // (sy * r + sx) * outc + c
};

// A convolution's or deconvolution's pad parameter: pad to the "same" output
// size (input size / stride), the odd pixel after or before.
inline constexpr int kPadSameUpper = -233;
inline constexpr int kPadSameLower = -234;

// A size parameter left out: Reshape's absent axes, Slice's even share of
// what is left, Scale's scale taken from a second blob.
inline constexpr int kSizeNotGiven = -233;

// code as E when it lies in [first, last], a range E numbers without gaps.
template <typename E>
constexpr bool to_operation(int code, E first, E last, E& out) {
  if (code < static_cast<int>(first) || code > static_cast<int>(last)) return false;
  out = static_cast<E>(code);
  return true;
}

}  // namespace nn
