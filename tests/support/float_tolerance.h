#pragma once
// How far apart two computations of one float value may lie when they take
// different roads: a library's kernels and a plain loop here, two devices,
// two instruction sets. Each bound follows from the rounding of float sums;
// anything past it is a fault, not an order of addition.
#include <cfloat>

namespace zenko::test {

// One rounding to float errs by at most this fraction of its result (2^-24).
inline constexpr double kFloatRounding = FLT_EPSILON / 2;

// A sum of `terms` terms (a product counts as one), added in float in any
// order, with or without fused multiply-adds, lies within
// terms x 2^-24 x `magnitude` of the exact sum, `magnitude` being the sum of
// the terms' absolute values: at most `terms` roundings, none of a partial
// sum larger than `magnitude`.
inline constexpr double floatSumError(int terms, double magnitude) { return terms * kFloatRounding * magnitude; }

}  // namespace zenko::test
