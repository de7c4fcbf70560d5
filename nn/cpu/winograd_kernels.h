#pragma once
// The AVX2 kernels of the Winograd F(4x4, 3x3) convolution (conv_winograd.h):
// plain functions over raw arrays, compiled for AVX2 with FMA and called only
// where the processor has them (winograd_kernels_usable(), conv_winograd.h). Channels come
// in groups of 8 (one vector), blobs in the layout of an element pack of 8:
// group g's pixel (y, x) at base + g·cstep + (y·w + x)·8.
//
// A block of tiles works through three arrays, 36 positions each (the 6 x 6
// transformed tile):
//   V [36][tiles][ic]   the input tiles, transformed (tiles padded to a multiple of 6)
//   U [36][ic][oc]      the weights, transformed once (conv_winograd.cpp)
//   M [36][tiles][oc]   their products, summed over the input channels
#include <cstddef>

namespace nn::cpu::winograd {

// One layer's shapes: the 4 x 4 output tiles cover the output row by row.
struct Geometry {
  int ic = 0, oc = 0;  // multiples of 8
  int in_w = 0, in_h = 0;
  int out_w = 0, out_h = 0;
  int pad_left = 0, pad_top = 0;  // zeros before the input (after it as far as the tiles reach)
  int tiles_x = 0, tiles_y = 0;
  size_t in_cstep = 0, out_cstep = 0;  // floats from one group of 8 channels to the next
};

// The activation applied with the bias; Activation's types and parameters.
struct Epilogue {
  const float* bias = nullptr;  // oc values, or null
  int act = 0;                  // Activation::None, ReLU, LeakyReLU (slope a) or Clip (a, b)
  float a = 0.f, b = 0.f;
};

// V for tiles [first, first + count) of the layer; rows count..padded-1 zero.
void transform_input(const float* in, const Geometry& g, int first, int count, int padded, float* v);

// M = V x U position by position; `padded` a multiple of 6.
void multiply(const float* u, const float* v, int ic, int oc, int padded, float* m);

// Tiles [first, first + count) of the output from M: the inverse transform,
// bias and activation; parts of tiles past the output's edge are not written.
void transform_output(const float* m, const Geometry& g, const Epilogue& e, int first, int count, int padded,
                      float* out);

}  // namespace nn::cpu::winograd
