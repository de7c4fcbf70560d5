#pragma once
// The runtime's tensor, shaped as MatShape says. Data is either owned and
// shared by reference count, or borrowed from the caller.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nn/mat_shape.h"

namespace nn {

struct Option;

class Mat : public MatShape {
 public:
  Mat() = default;
  explicit Mat(int w, size_t elemsize = 4u) { create(w, elemsize); }
  Mat(int w, int h, size_t elemsize = 4u) { create(w, h, elemsize); }
  Mat(int w, int h, int c, size_t elemsize = 4u) { create(w, h, c, elemsize); }
  Mat(int w, int h, int d, int c, size_t elemsize = 4u) { create(w, h, d, c, elemsize); }
  // Packed variants: elemsize is the size of one packed element (elempack scalars).
  Mat(int w, int h, size_t elemsize, int elempack) { create(w, h, elemsize, elempack); }
  Mat(int w, int h, int c, size_t elemsize, int elempack) { create(w, h, c, elemsize, elempack); }

  // Borrowed data: the Mat never frees it; the caller keeps it alive.
  Mat(int w, void* data, size_t elemsize = 4u);
  Mat(int w, int h, void* data, size_t elemsize = 4u);
  Mat(int w, int h, int c, void* data, size_t elemsize = 4u);
  Mat(int w, int h, int d, int c, void* data, size_t elemsize = 4u);
  Mat(int w, int h, void* data, size_t elemsize, int elempack);
  Mat(int w, int h, int c, void* data, size_t elemsize, int elempack);

  Mat(const Mat& m);
  Mat(Mat&& m) noexcept;
  Mat& operator=(const Mat& m);
  Mat& operator=(Mat&& m) noexcept;
  ~Mat() { release(); }

  void create(int w, size_t elemsize = 4u, int elempack = 1);
  void create(int w, int h, size_t elemsize = 4u, int elempack = 1);
  void create(int w, int h, int c, size_t elemsize = 4u, int elempack = 1);
  void create(int w, int h, int d, int c, size_t elemsize = 4u, int elempack = 1);
  void create_like(const MatShape& m);

  Mat clone() const;
  // Same data viewed with another shape; copies when channel padding is in the way.
  Mat reshape(int w) const;
  Mat reshape(int w, int h) const;
  Mat reshape(int w, int h, int c) const;
  Mat reshape(int w, int h, int d, int c) const;

  void fill(float v);
  void release();

  bool empty() const { return data == nullptr || total() == 0; }

  // One channel as a 2-D (or 3-D for d > 1) Mat borrowing this Mat's data.
  Mat channel(int ch);
  const Mat channel(int ch) const;
  Mat channel_range(int ch, int count);
  const Mat channel_range(int ch, int count) const;
  Mat row_range(int y, int count);
  const Mat row_range(int y, int count) const;
  float* row(int y) {
    return reinterpret_cast<float*>(static_cast<unsigned char*>(data) + static_cast<size_t>(w) * y * elemsize);
  }
  const float* row(int y) const {
    return reinterpret_cast<const float*>(static_cast<const unsigned char*>(data) +
                                          static_cast<size_t>(w) * y * elemsize);
  }
  template <typename T>
  T* row(int y) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(data) + static_cast<size_t>(w) * y * elemsize);
  }

  operator float*() { return static_cast<float*>(data); }
  operator const float*() const { return static_cast<const float*>(data); }
  float& operator[](size_t i) { return static_cast<float*>(data)[i]; }
  const float& operator[](size_t i) const { return static_cast<const float*>(data)[i]; }

  // Half-precision helpers.
  static Mat from_float16(const unsigned short* data, int size);

  // Pixel conversions. A type is a source format, or a source format combined
  // with a destination format (PIXEL_BGR2RGB, ...).
  enum PixelType {
    PIXEL_CONVERT_SHIFT = 16,
    PIXEL_FORMAT_MASK = 0x0000ffff,
    PIXEL_CONVERT_MASK = 0xffff0000,

    PIXEL_RGB = 1,
    PIXEL_BGR = 2,
    PIXEL_GRAY = 3,
    PIXEL_RGBA = 4,
    PIXEL_BGRA = 5,

    PIXEL_RGB2BGR = PIXEL_RGB | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
    PIXEL_RGB2GRAY = PIXEL_RGB | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
    PIXEL_RGB2RGBA = PIXEL_RGB | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
    PIXEL_RGB2BGRA = PIXEL_RGB | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

    PIXEL_BGR2RGB = PIXEL_BGR | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
    PIXEL_BGR2GRAY = PIXEL_BGR | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
    PIXEL_BGR2RGBA = PIXEL_BGR | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
    PIXEL_BGR2BGRA = PIXEL_BGR | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

    PIXEL_GRAY2RGB = PIXEL_GRAY | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
    PIXEL_GRAY2BGR = PIXEL_GRAY | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
    PIXEL_GRAY2RGBA = PIXEL_GRAY | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
    PIXEL_GRAY2BGRA = PIXEL_GRAY | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

    PIXEL_RGBA2RGB = PIXEL_RGBA | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
    PIXEL_RGBA2BGR = PIXEL_RGBA | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
    PIXEL_RGBA2GRAY = PIXEL_RGBA | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
    PIXEL_RGBA2BGRA = PIXEL_RGBA | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

    PIXEL_BGRA2RGB = PIXEL_BGRA | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
    PIXEL_BGRA2BGR = PIXEL_BGRA | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
    PIXEL_BGRA2GRAY = PIXEL_BGRA | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
    PIXEL_BGRA2RGBA = PIXEL_BGRA | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
  };

  // Interleaved 8-bit pixels to planar floats 0..255; stride is the row step in bytes.
  static Mat from_pixels(const unsigned char* pixels, int type, int w, int h);
  static Mat from_pixels(const unsigned char* pixels, int type, int w, int h, int stride);
  static Mat from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int target_width,
                                int target_height);
  static Mat from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int target_width,
                                int target_height);
  static Mat from_pixels_roi(const unsigned char* pixels, int type, int w, int h, int roix, int roiy, int roiw,
                             int roih);
  static Mat from_pixels_roi(const unsigned char* pixels, int type, int w, int h, int stride, int roix, int roiy,
                             int roiw, int roih);
  // Planar floats to interleaved 8-bit pixels (rounded, saturated).
  void to_pixels(unsigned char* pixels, int type) const;
  void to_pixels(unsigned char* pixels, int type, int stride) const;
  void to_pixels_resize(unsigned char* pixels, int type, int target_width, int target_height) const;
  void to_pixels_resize(unsigned char* pixels, int type, int target_width, int target_height, int target_stride) const;

  // Per channel: (v - mean[c]) * norm[c]; either array may be null to skip that step.
  void substract_mean_normalize(const float* mean_vals, const float* norm_vals);

  void* data = nullptr;
  std::atomic<int>* refcount = nullptr;  // null for borrowed data

 private:
  void allocate();
  void create_shaped(int dims, int w, int h, int d, int c, size_t elemsize, int elempack);
  Mat reshape_to(int dims, int w, int h, int d, int c) const;
  // Takes m's data and shape (and reference, if any) without counting it.
  void assign(const Mat& m);
  // Forgets data and shape without releasing them.
  void clear();
};

// While one of these lives, large blocks that Mats release are kept for the
// allocations that follow (in any thread); when the last ends they are freed.
// A network run holds one.
class BlockReuseScope {
 public:
  BlockReuseScope();
  ~BlockReuseScope();
  BlockReuseScope(const BlockReuseScope&) = delete;
  BlockReuseScope& operator=(const BlockReuseScope&) = delete;
};

// Converts between IEEE half and single precision.
unsigned short float32_to_float16(float value);
float float16_to_float32(unsigned short value);

// Border types for copy_make_border.
enum BorderType { BORDER_CONSTANT = 0, BORDER_REPLICATE = 1, BORDER_REFLECT = 2 };

// Pads every channel (rows and columns) of src into dst.
void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, int type, float v,
                      const Option& opt);
void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, int type, float v);
// Removes a border: dst = src without the given rows and columns.
void copy_cut_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right);
// Turns a packed Mat into elempack 1 (or another pack size) of the same scalar type.
void convert_packing(const Mat& src, Mat& dst, int elempack, const Option& opt);

// Bilinear resizes of interleaved 8-bit images (row strides in bytes).
void resize_bilinear_c1(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                        int stride);
void resize_bilinear_c3(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                        int stride);
void resize_bilinear_c4(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                        int stride);

}  // namespace nn
