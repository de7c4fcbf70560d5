/*
 * Builds six GLSL compute sources for CUGAN pre- and postprocessing by joining shared text pieces
 * once, during static initialisation, and exports each one as a C string. Preprocess reads the
 * image (interleaved bytes with int8 storage, float planes otherwise), mirror-pads and crops it
 * into a network tile divided by 255, and sends channel 3 to a separate alpha buffer; the TTA form
 * writes all eight flip and transpose copies at once. Postprocess reads the network output, or the
 * mean of the eight copies, scales it by 255, adds 0.5 and stores it; the 4x forms add the nearest
 * source pixel.
 */
#include "superres/shaders/cugan_shaders.h"

#include <initializer_list>
#include <string>

namespace zenko {

namespace {

// Each source is joined from the pieces below once.
std::string join(std::initializer_list<std::string> parts) {
  std::string text;
  // Parts are appended in the given order, so any declaration a later function uses must come
  // earlier in the list.
  for (const std::string& part : parts) text += part;
  return text;
}

// The eight TTA copies' buffers name0 ... name7 (arrays name0_data ...) at
// bindings first ... first + 7.
std::string tta_buffers(const std::string& name, const char* access, int first) {
  std::string text;
  for (int k = 0; k < 8; ++k) {
    // With first set to 1, copies 0..7 bind at 1..8, which is why the TTA variants put their alpha
    // and output bindings after them.
    const std::string block = name + std::to_string(k);
    text += "layout (binding = " + std::to_string(first + k) + ") " + access + " buffer " + block + " { sfp " + block +
            "_data[]; };\n";
  }
  return text;
}

// Every source starts with this header: bgr is specialization constant 0, the local size comes
// from specialization ids 233 to 235, and pixel_t is a byte or a float depending on int8 storage.
constexpr char kHeader[] = R"(#version 450
layout (constant_id = 0) const int bgr = 0;
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;
#ifdef NN_int8_storage
#define pixel_t uint8_t
#else
#define pixel_t float
#endif
)";

// The byte of channel c in interleaved rows: colour bytes reversed with bgr.
constexpr char kPixelIndex[] = R"(
int byte_channel(int c) { return (bgr != 0 && c < 3) ? 2 - c : c; }
)";

// Image pixel (x, y), channel c, of rows iw wide with plane step ic.
constexpr char kLoadPixel[] = R"(
float load_pixel(int x, int y, int c, int iw, int ic, int channels) {
#ifdef NN_int8_storage
  return float(uint(image_data[(y * iw + x) * channels + byte_channel(c)]));
#else
  return image_data[c * ic + y * iw + x];
#endif
}
)";

// Stores v (already + 0.5) at output pixel (x, y), channel c; the host
// truncates float rows itself.
constexpr char kStorePixel[] = R"(
void store_pixel(int x, int y, int c, float v) {
#ifdef NN_int8_storage
  top_blob_data[(y * p.outw + x) * p.channels + byte_channel(c)] = uint8_t(uint(clamp(floor(v), 0.0, 255.0)));
#else
  top_blob_data[c * p.outcstep + y * p.outw + x] = v;
#endif
}
)";

// Worked for n 4, where the period is 6: i -1 gives 1, i 4 gives 2 and i 5 gives 1, so the padding
// reflects without repeating the edge pixel.
constexpr char kMirror[] = R"(
// The periodic mirror without repeating the edge: always inside [0, n).
int mirror(int i, int n) {
  if (n <= 1) return 0;
  int period = 2 * (n - 1);
  i = abs(i) % period;
  return i < n ? i : period - i;
}
)";

// The field order is the push-constant layout, so the host must supply its values in this order.
constexpr char kPreConstants[] = R"(
layout (push_constant) uniform parameter {
  int w; int h; int cstep;
  int outw; int outh; int outcstep;
  int pad_top; int pad_left; int crop_x; int crop_y;
  int channels; int alphaw; int alphah;
} p;
)";

// Runs one invocation per padded-tile value. The image coordinate is the tile position shifted by
// the crop, moved back by the padding, then mirrored into the image. Channel 3 goes unscaled to
// the alpha buffer, and only inside the unpadded area; colour channels go into the tile divided by
// 255.
constexpr char kPreMain[] = R"(
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.outw || gy >= p.outh || gz >= p.channels) return;
  int x = mirror(gx + p.crop_x - p.pad_left, p.w);
  int y = mirror(gy + p.crop_y - p.pad_top, p.h);
  float v = load_pixel(x, y, gz, p.w, p.cstep, p.channels);
  if (gz == 3) {
    int ax = gx - p.pad_left;
    int ay = gy - p.pad_top;
    if (ax >= 0 && ax < p.alphaw && ay >= 0 && ay < p.alphah) buffer_st1(alpha_blob_data, ay * p.alphaw + ax, v);
    return;
  }
  store_tile(gx, gy, gz, v / 255.0);
}
)";

// Plain preprocess bindings: image at 0, tile at 1, alpha at 2.
constexpr char kPreBindings[] = R"(
layout (binding = 0) readonly buffer bottom_blob { pixel_t image_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_blob_data[]; };
layout (binding = 2) writeonly buffer alpha_blob { sfp alpha_blob_data[]; };
)";

constexpr char kPreStore[] = R"(
void store_tile(int x, int y, int c, float v) { buffer_st1(top_blob_data, c * p.outcstep + y * p.outw + x, v); }
)";

constexpr char kImageBinding0[] = R"(
layout (binding = 0) readonly buffer bottom_blob { pixel_t image_data[]; };
)";

// Alpha comes after the eight copies at 1..8.
constexpr char kPreTtaAlpha[] = R"(
layout (binding = 9) writeonly buffer alpha_blob { sfp alpha_blob_data[]; };
)";

// Copies 0-3 are flips (outw wide), 4-7 transposes (outh wide).
constexpr char kPreTtaStore[] = R"(
void store_tile(int x, int y, int c, float v) {
  int W = p.outw;
  int H = p.outh;
  int base = c * p.outcstep;
  buffer_st1(top_blob0_data, base + y * W + x, v);
  buffer_st1(top_blob1_data, base + y * W + (W - 1 - x), v);
  buffer_st1(top_blob2_data, base + (H - 1 - y) * W + (W - 1 - x), v);
  buffer_st1(top_blob3_data, base + (H - 1 - y) * W + x, v);
  buffer_st1(top_blob4_data, base + x * H + y, v);
  buffer_st1(top_blob5_data, base + x * H + (H - 1 - y), v);
  buffer_st1(top_blob6_data, base + (W - 1 - x) * H + (H - 1 - y), v);
  buffer_st1(top_blob7_data, base + (W - 1 - x) * H + y, v);
}
)";

// The network's value of plane c at (x, y): plain, or the mean of the eight
// copies read at the inverse positions.
constexpr char kPlainNetworkValue[] = R"(
float network_value(int x, int y, int c) { return buffer_ld1(bottom_blob_data, c * p.cstep + y * p.w + x); }
)";

// Reads each copy at the same position where the preprocess stored it, which undoes the flip or
// transpose, then averages the eight: with W 4, copy 1 holds pixel x 0 at column 3.
constexpr char kTtaNetworkValue[] = R"(
float network_value(int x, int y, int c) {
  int W = p.w;
  int H = p.h;
  int base = c * p.cstep;
  float v = buffer_ld1(bottom_blob0_data, base + y * W + x);
  v += buffer_ld1(bottom_blob1_data, base + y * W + (W - 1 - x));
  v += buffer_ld1(bottom_blob2_data, base + (H - 1 - y) * W + (W - 1 - x));
  v += buffer_ld1(bottom_blob3_data, base + (H - 1 - y) * W + x);
  v += buffer_ld1(bottom_blob4_data, base + x * H + y);
  v += buffer_ld1(bottom_blob5_data, base + x * H + (H - 1 - y));
  v += buffer_ld1(bottom_blob6_data, base + (W - 1 - x) * H + (H - 1 - y));
  v += buffer_ld1(bottom_blob7_data, base + (W - 1 - x) * H + y);
  return v * 0.125;
}
)";

// w, h and cstep describe the network output and the out fields describe the output rows; offset_x
// shifts the tile horizontally within those rows, and gx_max bounds the columns written.
constexpr char kPostConstants[] = R"(
layout (push_constant) uniform parameter {
  int w; int h; int cstep;
  int outw; int outh; int outcstep;
  int offset_x; int gx_max;
  int channels; int alphaw; int alphah;
} p;
)";

// Channel 3 takes the alpha buffer's value as it was stored, while colour channels come from
// colour_value. Adding 0.5 makes byte stores round: 127.6 becomes 128.1, which is floored to 128.
constexpr char kPostMain[] = R"(
void main() {
  int gx = int(gl_GlobalInvocationID.x);
  int gy = int(gl_GlobalInvocationID.y);
  int gz = int(gl_GlobalInvocationID.z);
  if (gx >= p.gx_max || gy >= p.outh || gz >= p.channels) return;
  float v = gz == 3 ? buffer_ld1(alpha_blob_data, gy * p.alphaw + gx) : colour_value(gx, gy, gz);
  store_pixel(gx + p.offset_x, gy, gz, v + 0.5);
}
)";

// Scales the network's value back by 255.
constexpr char kPostColour[] = R"(
float colour_value(int x, int y, int c) { return network_value(x, y, c) * 255.0; }
)";

// Plain postprocess bindings: network output at 0, alpha at 1, output at 2.
constexpr char kPostBindings[] = R"(
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_blob_data[]; };
layout (binding = 1) readonly buffer alpha_blob { sfp alpha_blob_data[]; };
layout (binding = 2) writeonly buffer top_blob { pixel_t top_blob_data[]; };
)";

// With the eight inputs at 0..7, alpha is at 8 and the output at 9.
constexpr char kPostTtaOutputs[] = R"(
layout (binding = 8) readonly buffer alpha_blob { sfp alpha_blob_data[]; };
layout (binding = 9) writeonly buffer top_blob { pixel_t top_blob_data[]; };
)";

// The 4x form adds the source image's size and plane step (the im fields) and the crop that places
// the tile in the image: output column 9 reads source column 2 + crop_x, clamped to the image.
constexpr char kPost4xConstants[] = R"(
layout (push_constant) uniform parameter {
  int imw; int imh; int imcstep;
  int w; int h; int cstep;
  int outw; int outh; int outcstep;
  int crop_x; int crop_y;
  int offset_x; int gx_max;
  int channels; int alphaw; int alphah;
} p;
)";

// The network gives a residual over the nearest source pixel.
constexpr char kPost4xColour[] = R"(
float colour_value(int x, int y, int c) {
  int imx = clamp(x / 4 + p.crop_x, 0, p.imw - 1);
  int imy = clamp(y / 4 + p.crop_y, 0, p.imh - 1);
  float s = load_pixel(imx, imy, c, p.imw, p.imcstep, p.channels);
  return (s / 255.0 + network_value(x, y, c)) * 255.0;
}
)";

// Plain 4x bindings: image at 0, network output at 1, alpha at 2, output at 3.
constexpr char kPost4xBindings[] = R"(
layout (binding = 0) readonly buffer image_blob { pixel_t image_data[]; };
layout (binding = 1) readonly buffer bottom_blob { sfp bottom_blob_data[]; };
layout (binding = 2) readonly buffer alpha_blob { sfp alpha_blob_data[]; };
layout (binding = 3) writeonly buffer top_blob { pixel_t top_blob_data[]; };
)";

constexpr char kPost4xImageBinding[] = R"(
layout (binding = 0) readonly buffer image_blob { pixel_t image_data[]; };
)";

// With the image at 0 and the eight inputs at 1..8, alpha moves to 9 and the output to 10.
constexpr char kPost4xTtaOutputs[] = R"(
layout (binding = 9) readonly buffer alpha_blob { sfp alpha_blob_data[]; };
layout (binding = 10) writeonly buffer top_blob { pixel_t top_blob_data[]; };
)";

// The preprocess variants share the main function and the mirror; only their bindings and
// store_tile differ.
const std::string cugan_preprocess_shader_text =
    join({kHeader, kPreBindings, kPreConstants, kPixelIndex, kLoadPixel, kMirror, kPreStore, kPreMain});
const std::string cugan_preprocess_tta_shader_text =
    join({kHeader, kImageBinding0, tta_buffers("top_blob", "writeonly", 1), kPreTtaAlpha, kPreConstants, kPixelIndex,
          kLoadPixel, kMirror, kPreTtaStore, kPreMain});
// The postprocess variants differ in their bindings, in whether network_value averages the copies,
// and, for 4x, in whether the source pixel is added.
const std::string cugan_postprocess_shader_text = join(
    {kHeader, kPostBindings, kPostConstants, kPixelIndex, kStorePixel, kPlainNetworkValue, kPostColour, kPostMain});
const std::string cugan_postprocess_tta_shader_text =
    join({kHeader, tta_buffers("bottom_blob", "readonly", 0), kPostTtaOutputs, kPostConstants, kPixelIndex, kStorePixel,
          kTtaNetworkValue, kPostColour, kPostMain});
const std::string cugan_postprocess_4x_shader_text =
    join({kHeader, kPost4xBindings, kPost4xConstants, kPixelIndex, kLoadPixel, kStorePixel, kPlainNetworkValue,
          kPost4xColour, kPostMain});
const std::string cugan_postprocess_4x_tta_shader_text =
    join({kHeader, kPost4xImageBinding, tta_buffers("bottom_blob", "readonly", 1), kPost4xTtaOutputs, kPost4xConstants,
          kPixelIndex, kLoadPixel, kStorePixel, kTtaNetworkValue, kPost4xColour, kPostMain});

}  // namespace

// Each exported pointer addresses one of the joined texts above.
const char* const cugan_preprocess_shader = cugan_preprocess_shader_text.c_str();
const char* const cugan_preprocess_tta_shader = cugan_preprocess_tta_shader_text.c_str();
const char* const cugan_postprocess_shader = cugan_postprocess_shader_text.c_str();
const char* const cugan_postprocess_tta_shader = cugan_postprocess_tta_shader_text.c_str();
const char* const cugan_postprocess_4x_shader = cugan_postprocess_4x_shader_text.c_str();
const char* const cugan_postprocess_4x_tta_shader = cugan_postprocess_4x_tta_shader_text.c_str();

}  // namespace zenko
