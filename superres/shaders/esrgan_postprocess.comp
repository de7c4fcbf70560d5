#version 450
// Writes one network output tile into the output rows: colour back to 0..255
// (the TTA form takes the mean of its eight copies), the enlarged alpha as it
// is, each + 0.5 for rounding. The unpadded tile starts at (crop_x, crop_y)
// of the network output. Built in forms: ESRGAN_TTA reads the eight flipped
// and transposed copies; with NN_int8_storage the rows are interleaved bytes
// (rounded and limited here), otherwise planar floats the host truncates.

layout (constant_id = 0) const int bgr = 0;
// The pipeline replaces this size with its own.
layout (local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

#ifdef ESRGAN_TTA
layout (binding = 0) readonly buffer bottom_blob0 { sfp bottom_blob0_data[]; };
layout (binding = 1) readonly buffer bottom_blob1 { sfp bottom_blob1_data[]; };
layout (binding = 2) readonly buffer bottom_blob2 { sfp bottom_blob2_data[]; };
layout (binding = 3) readonly buffer bottom_blob3 { sfp bottom_blob3_data[]; };
layout (binding = 4) readonly buffer bottom_blob4 { sfp bottom_blob4_data[]; };
layout (binding = 5) readonly buffer bottom_blob5 { sfp bottom_blob5_data[]; };
layout (binding = 6) readonly buffer bottom_blob6 { sfp bottom_blob6_data[]; };
layout (binding = 7) readonly buffer bottom_blob7 { sfp bottom_blob7_data[]; };
layout (binding = 8) readonly buffer alpha_blob { sfp alpha_blob_data[]; };
#define TOP_BINDING 9
#else
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_blob_data[]; };
layout (binding = 1) readonly buffer alpha_blob { sfp alpha_blob_data[]; };
#define TOP_BINDING 2
#endif
#ifdef NN_int8_storage
layout (binding = TOP_BINDING) writeonly buffer top_blob { uint8_t top_blob_data[]; };
#else
layout (binding = TOP_BINDING) writeonly buffer top_blob { float top_blob_data[]; };
#endif

layout (push_constant) uniform parameter {
  int w;
  int h;
  int cstep;
  int outw;
  int outh;
  int outcstep;
  int offset_x;
  int gx_max;
  int crop_x;
  int crop_y;
  int channels;
  int alphaw;
  int alphah;
} p;

void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.gx_max || gy >= p.outh || gz >= p.channels) return;

  float v;
  if (gz == 3) {
    v = buffer_ld1(alpha_blob_data, gy * p.alphaw + gx);
  } else {
    int x = gx + p.crop_x;
    int y = gy + p.crop_y;
    int plane = gz * p.cstep;
#ifdef ESRGAN_TTA
    // Each copy's value of output pixel (x, y), at the copy table's position;
    // copies 4 to 7 are transposed, h wide.
    int W = p.w;
    int H = p.h;
    int rx = W - 1 - x;
    int ry = H - 1 - y;
    v = buffer_ld1(bottom_blob0_data, plane + y * W + x);
    v += buffer_ld1(bottom_blob1_data, plane + y * W + rx);
    v += buffer_ld1(bottom_blob2_data, plane + ry * W + rx);
    v += buffer_ld1(bottom_blob3_data, plane + ry * W + x);
    v += buffer_ld1(bottom_blob4_data, plane + x * H + y);
    v += buffer_ld1(bottom_blob5_data, plane + x * H + ry);
    v += buffer_ld1(bottom_blob6_data, plane + rx * H + ry);
    v += buffer_ld1(bottom_blob7_data, plane + rx * H + y);
    v = v * 0.125;
#else
    v = buffer_ld1(bottom_blob_data, plane + y * p.w + x);
#endif
    v = v * 255.0;
  }
  v = v + 0.5;

#ifdef NN_int8_storage
  int k = (bgr == 1 && gz < 3) ? 2 - gz : gz;
  top_blob_data[(gy * p.outw + gx + p.offset_x) * p.channels + k] = uint8_t(uint(clamp(floor(v), 0.0, 255.0)));
#else
  top_blob_data[gz * p.outcstep + gy * p.outw + gx + p.offset_x] = v;
#endif
}
