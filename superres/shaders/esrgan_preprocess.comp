#version 450
// Cuts one padded tile out of the uploaded image rows: colour planes scaled
// to 0..1 for the network, the alpha of the unpadded tile kept as it is.
// Built in forms: ESRGAN_TTA writes the eight flipped and transposed copies;
// with NN_int8_storage the rows are interleaved bytes, otherwise planar floats.

layout (constant_id = 0) const int bgr = 0;
// The pipeline replaces this size with its own.
layout (local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

#ifdef NN_int8_storage
layout (binding = 0) readonly buffer bottom_blob { uint8_t bottom_blob_data[]; };
#else
layout (binding = 0) readonly buffer bottom_blob { float bottom_blob_data[]; };
#endif
#ifdef ESRGAN_TTA
layout (binding = 1) writeonly buffer top_blob0 { sfp top_blob0_data[]; };
layout (binding = 2) writeonly buffer top_blob1 { sfp top_blob1_data[]; };
layout (binding = 3) writeonly buffer top_blob2 { sfp top_blob2_data[]; };
layout (binding = 4) writeonly buffer top_blob3 { sfp top_blob3_data[]; };
layout (binding = 5) writeonly buffer top_blob4 { sfp top_blob4_data[]; };
layout (binding = 6) writeonly buffer top_blob5 { sfp top_blob5_data[]; };
layout (binding = 7) writeonly buffer top_blob6 { sfp top_blob6_data[]; };
layout (binding = 8) writeonly buffer top_blob7 { sfp top_blob7_data[]; };
layout (binding = 9) writeonly buffer alpha_blob { sfp alpha_blob_data[]; };
#else
layout (binding = 1) writeonly buffer top_blob { sfp top_blob_data[]; };
layout (binding = 2) writeonly buffer alpha_blob { sfp alpha_blob_data[]; };
#endif

layout (push_constant) uniform parameter {
  int w;
  int h;
  int cstep;
  int outw;
  int outh;
  int outcstep;
  int pad_top;
  int pad_left;
  int crop_x;
  int crop_y;
  int channels;
  int alphaw;
  int alphah;
} p;

// Reflection without repeating the edge pixel, repeated with period
// 2 (n - 1), so that padding wider than the image still lands inside it.
int mirror(int x, int n) {
  if (n <= 1) return 0;
  int period = 2 * (n - 1);
  x = abs(x) % period;
  return x < n ? x : period - x;
}

void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.channels) return;

  int x = mirror(gx + p.crop_x - p.pad_left, p.w);
  int y = mirror(gy + p.crop_y - p.pad_top, p.h);
#ifdef NN_int8_storage
  int k = (bgr == 1 && gz < 3) ? 2 - gz : gz;
  float v = float(uint(bottom_blob_data[(y * p.w + x) * p.channels + k]));
#else
  float v = bottom_blob_data[gz * p.cstep + y * p.w + x];
#endif

  if (gz == 3) {
    int ax = gx - p.pad_left;
    int ay = gy - p.pad_top;
    if (ax >= 0 && ax < p.alphaw && ay >= 0 && ay < p.alphah) buffer_st1(alpha_blob_data, ay * p.alphaw + ax, v);
    return;
  }

  v = v / 255.0;
  int plane = gz * p.outcstep;
#ifdef ESRGAN_TTA
  // Copy k holds pixel (gx, gy) where the copy table puts it; copies 4 to 7
  // are transposed, outh wide.
  int W = p.outw;
  int H = p.outh;
  int rx = W - 1 - gx;
  int ry = H - 1 - gy;
  buffer_st1(top_blob0_data, plane + gy * W + gx, v);
  buffer_st1(top_blob1_data, plane + gy * W + rx, v);
  buffer_st1(top_blob2_data, plane + ry * W + rx, v);
  buffer_st1(top_blob3_data, plane + ry * W + gx, v);
  buffer_st1(top_blob4_data, plane + gx * H + gy, v);
  buffer_st1(top_blob5_data, plane + gx * H + ry, v);
  buffer_st1(top_blob6_data, plane + rx * H + ry, v);
  buffer_st1(top_blob7_data, plane + rx * H + gy, v);
#else
  buffer_st1(top_blob_data, plane + gy * p.outw + gx, v);
#endif
}
