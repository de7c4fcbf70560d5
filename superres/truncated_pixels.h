#pragma once
// Upscaler results leave the float domain by truncation: the runs add 0.5
// before, so a value v becomes floor(v + 0.5) limited to 0..255, the same on
// the GPU's byte rows and on the host.
#include "nn/mat.h"

namespace zenko {

// Planes R, G, B (and A) of `planes` into interleaved B, G, R (and A) bytes
// with `stride` bytes per row; each value truncated and limited to 0..255.
void store_truncated_bgr(const nn::Mat& planes, unsigned char* dst, int stride);

}  // namespace zenko
