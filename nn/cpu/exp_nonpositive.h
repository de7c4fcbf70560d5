#pragma once
// e^x for x <= 0 in plain arithmetic that the compiler turns into vector code
// (the C library's expf is one call per element): a softmax takes thousands
// of these per row. Relative error about 1e-7; below -87 the result is e^-87.
#include <algorithm>
#include <bit>
#include <cstdint>

namespace nn::cpu {

inline float exp_nonpositive(float x) {
  x = std::max(x, -87.f);
  // x = n ln2 + r with |r| <= ln2 / 2; ln2 in two parts keeps r exact.
  const float n = -static_cast<float>(static_cast<std::int32_t>(0.5f - x * 1.44269504f));  // nearest, x <= 0
  const float r = x - n * 0.693359375f + n * 2.12194440e-4f;
  // Taylor terms to r^7 on that range.
  float p = 1.f / 5040.f;
  p = p * r + 1.f / 720.f;
  p = p * r + 1.f / 120.f;
  p = p * r + 1.f / 24.f;
  p = p * r + 1.f / 6.f;
  p = p * r + 0.5f;
  p = p * r + 1.f;
  p = p * r + 1.f;
  // Times 2^n through the exponent bits (n >= -126 here).
  return p * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}

}  // namespace nn::cpu
