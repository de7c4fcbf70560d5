// Interleaved 8-bit pixels <-> planar float Mats, with the channel-order and
// gray conversions that the pixel types name.
#include <cmath>
#include <vector>

#include "nn/mat.h"

namespace nn {

namespace {

// 0 marks an unknown format. Every caller treats it as invalid.
int format_channels(int format) {
  switch (format) {
    case Mat::PIXEL_GRAY:
      return 1;
    case Mat::PIXEL_RGB:
    case Mat::PIXEL_BGR:
      return 3;
    case Mat::PIXEL_RGBA:
    case Mat::PIXEL_BGRA:
      return 4;
    default:
      return 0;
  }
}

struct Rgba {
  int r, g, b, a;
};

// Normalises any source format to RGBA. Gray is copied into all three colours, and alpha is 255
// when the source has none. Any other format value is read as BGRA.
Rgba read_pixel(const unsigned char* p, int format) {
  switch (format) {
    case Mat::PIXEL_GRAY:
      return {p[0], p[0], p[0], 255};
    case Mat::PIXEL_RGB:
      return {p[0], p[1], p[2], 255};
    case Mat::PIXEL_BGR:
      return {p[2], p[1], p[0], 255};
    case Mat::PIXEL_RGBA:
      return {p[0], p[1], p[2], p[3]};
    default:
      return {p[2], p[1], p[0], p[3]};  // BGRA
  }
}

// BT.601 luma in 8-bit fixed point.
int gray_of(const Rgba& px) { return (px.r * 77 + px.g * 150 + px.b * 29 + 128) >> 8; }

// Writes one pixel in the destination channel order, as integer-valued floats. The gray weights
// sum to 256, so white stays 255: (255·256+128)>>8 = 255.
void write_pixel(const Rgba& px, int format, float* out) {
  switch (format) {
    case Mat::PIXEL_GRAY:
      out[0] = static_cast<float>(gray_of(px));
      break;
    case Mat::PIXEL_RGB:
      out[0] = px.r, out[1] = px.g, out[2] = px.b;
      break;
    case Mat::PIXEL_BGR:
      out[0] = px.b, out[1] = px.g, out[2] = px.r;
      break;
    case Mat::PIXEL_RGBA:
      out[0] = px.r, out[1] = px.g, out[2] = px.b, out[3] = px.a;
      break;
    default:
      out[0] = px.b, out[1] = px.g, out[2] = px.r, out[3] = px.a;
      break;
  }
}

// The low 16 bits hold the source format and the high 16 bits the destination. For example,
// PIXEL_BGR2RGB splits into from=2 and to=1. A bare format has destination 0, which means no
// conversion.
void split_type(int type, int& from, int& to) {
  from = type & Mat::PIXEL_FORMAT_MASK;
  to = (type & Mat::PIXEL_CONVERT_MASK) >> Mat::PIXEL_CONVERT_SHIFT;
  if (to == 0) to = from;
}

// Rounds half up, then clamps. 254.5 becomes 255, -0.4 becomes 0 and 300 becomes 255.
unsigned char saturate(float v) {
  int i = static_cast<int>(std::floor(v + 0.5f));
  return static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

}  // namespace

// The default stride is a tightly packed row of the source format.
Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h) {
  int from, to;
  split_type(type, from, to);
  return from_pixels(pixels, type, w, h, w * format_channels(from));
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, int stride) {
  int from, to;
  split_type(type, from, to);
  const int in_ch = format_channels(from), out_ch = format_channels(to);
  Mat m;
  // Null pixels, an unknown format or a non-positive size gives an empty Mat.
  if (!pixels || in_ch == 0 || out_ch == 0 || w <= 0 || h <= 0) return m;
  m.create(w, h, out_ch);
  float* planes[4] = {};
  // Each plane pointer starts at its own channel, cstep elements apart, and indexes it as a dense
  // w×h image.
  for (int q = 0; q < out_ch; q++) planes[q] = m.channel(q);
  for (int y = 0; y < h; y++) {
    const unsigned char* src = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; x++) {
      float px[4];
      write_pixel(read_pixel(src + x * in_ch, from), to, px);
      size_t i = static_cast<size_t>(y) * w + x;
      for (int q = 0; q < out_ch; q++) planes[q][i] = px[q];
    }
  }
  return m;
}

Mat Mat::from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int target_width, int target_height) {
  int from, to;
  split_type(type, from, to);
  return from_pixels_resize(pixels, type, w, h, w * format_channels(from), target_width, target_height);
}

Mat Mat::from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int target_width,
                            int target_height) {
  int from, to;
  split_type(type, from, to);
  const int ch = format_channels(from);
  if (!pixels || ch == 0 || w <= 0 || h <= 0 || target_width <= 0 || target_height <= 0) return Mat();
  // Same size: no resize step.
  if (w == target_width && h == target_height) return from_pixels(pixels, type, w, h, stride);
  // Resizes in the source format first, so the channel conversion runs on the target-size image.
  std::vector<unsigned char> resized(static_cast<size_t>(target_width) * target_height * ch);
  const int dst_stride = target_width * ch;
  if (ch == 1)
    resize_bilinear_c1(pixels, w, h, stride, resized.data(), target_width, target_height, dst_stride);
  else if (ch == 3)
    resize_bilinear_c3(pixels, w, h, stride, resized.data(), target_width, target_height, dst_stride);
  else
    resize_bilinear_c4(pixels, w, h, stride, resized.data(), target_width, target_height, dst_stride);
  return from_pixels(resized.data(), type, target_width, target_height, dst_stride);
}

Mat Mat::from_pixels_roi(const unsigned char* pixels, int type, int w, int h, int roix, int roiy, int roiw, int roih) {
  int from, to;
  split_type(type, from, to);
  return from_pixels_roi(pixels, type, w, h, w * format_channels(from), roix, roiy, roiw, roih);
}

Mat Mat::from_pixels_roi(const unsigned char* pixels, int type, int w, int h, int stride, int roix, int roiy, int roiw,
                         int roih) {
  int from, to;
  split_type(type, from, to);
  const int ch = format_channels(from);
  // The region must lie inside the w×h image. Otherwise the result is an empty Mat.
  if (!pixels || ch == 0 || roix < 0 || roiy < 0 || roiw <= 0 || roih <= 0 || roix + roiw > w || roiy + roih > h)
    return Mat();
  const unsigned char* origin = pixels + static_cast<size_t>(roiy) * stride + static_cast<size_t>(roix) * ch;
  // Starts at the region's first byte but keeps the full image stride, so each row steps over the
  // pixels outside the region.
  return from_pixels(origin, type, roiw, roih, stride);
}

void Mat::to_pixels(unsigned char* pixels, int type) const {
  int from, to;
  split_type(type, from, to);
  // The default stride uses the destination channel count, because the output is written in the
  // destination format.
  to_pixels(pixels, type, w * format_channels(to));
}

void Mat::to_pixels(unsigned char* pixels, int type, int stride) const {
  int from, to;
  split_type(type, from, to);
  const int in_ch = format_channels(from), out_ch = format_channels(to);
  // Only 4-byte elements are converted, and the Mat needs at least as many channels as the source
  // format; otherwise nothing is written. Extra channels are ignored.
  if (!pixels || in_ch == 0 || out_ch == 0 || empty() || c < in_ch || elemsize != 4) return;
  const float* planes[4] = {};
  for (int q = 0; q < in_ch; q++) planes[q] = channel(q);
  for (int y = 0; y < h; y++) {
    unsigned char* dst = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; x++) {
      size_t i = static_cast<size_t>(y) * w + x;
      unsigned char src[4];
      // Each float is rounded and saturated to a byte before the format conversion, so gray is
      // computed from the clamped values.
      for (int q = 0; q < in_ch; q++) src[q] = saturate(planes[q][i]);
      float px[4];
      write_pixel(read_pixel(src, from), to, px);
      for (int q = 0; q < out_ch; q++) dst[x * out_ch + q] = static_cast<unsigned char>(px[q]);
    }
  }
}

void Mat::to_pixels_resize(unsigned char* pixels, int type, int target_width, int target_height) const {
  int from, to;
  split_type(type, from, to);
  to_pixels_resize(pixels, type, target_width, target_height, target_width * format_channels(to));
}

void Mat::to_pixels_resize(unsigned char* pixels, int type, int target_width, int target_height,
                           int target_stride) const {
  int from, to;
  split_type(type, from, to);
  const int ch = format_channels(to);
  if (ch == 0 || empty() || target_width <= 0 || target_height <= 0) return;
  // Same size: converts straight into the caller's buffer.
  if (w == target_width && h == target_height) return to_pixels(pixels, type, target_stride);
  // Converts at the Mat's own size into a tightly packed buffer in the destination format, then
  // resizes that buffer into the caller's.
  std::vector<unsigned char> plain(static_cast<size_t>(w) * h * ch);
  to_pixels(plain.data(), type, w * ch);
  if (ch == 1)
    resize_bilinear_c1(plain.data(), w, h, w * ch, pixels, target_width, target_height, target_stride);
  else if (ch == 3)
    resize_bilinear_c3(plain.data(), w, h, w * ch, pixels, target_width, target_height, target_stride);
  else
    resize_bilinear_c4(plain.data(), w, h, w * ch, pixels, target_width, target_height, target_stride);
}

// mean_vals and norm_vals, when given, need one entry per channel. With mean 127.5 and norm
// 1/127.5, 255 becomes 1 and 0 becomes -1.
void Mat::substract_mean_normalize(const float* mean_vals, const float* norm_vals) {
  // Only 4-byte elements are processed. Anything else is left unchanged.
  if (empty() || elemsize != 4) return;
  // Only the w·h·d values of each channel are touched, never the padding up to cstep.
  const size_t plane = static_cast<size_t>(w) * h * d;
  for (int q = 0; q < c; q++) {
    float* p = channel(q);
    const float mean = mean_vals ? mean_vals[q] : 0.f;
    const float norm = norm_vals ? norm_vals[q] : 1.f;
    if (mean_vals && norm_vals)
      for (size_t i = 0; i < plane; i++) p[i] = (p[i] - mean) * norm;
    else if (mean_vals)
      for (size_t i = 0; i < plane; i++) p[i] -= mean;
    else if (norm_vals)
      for (size_t i = 0; i < plane; i++) p[i] *= norm;
  }
}

}  // namespace nn
