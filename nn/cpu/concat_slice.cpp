// Concat and Slice along one logical axis.
#include <algorithm>
#include <cstring>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

// Copies src into dst at offset along axis (dst larger on that axis only), or the
// reverse when to_dst is false.
void copy_block(const Mat& small, const Mat& big, int axis, int offset, bool into_big) {
  // Both blobs are read in their logical shapes, so strides come from logical_shape rather than
  // from Mat's raw channel step.
  Shape ss = logical_shape(small), sb = logical_shape(big);
  const int dims = ss.dims;
  int e[4] = {1, 1, 1, 1};
  size_t s_small[4] = {0, 0, 0, 0}, s_big[4] = {0, 0, 0, 0};
  // Right-aligns the shape into four dimensions, padding the leading ones with extent 1 and stride
  // 0. For example, a 2-D blob with extents {H, W} becomes {1, 1, H, W}.
  for (int i = 0; i < dims; i++)
    e[4 - dims + i] = ss.extent[i], s_small[4 - dims + i] = ss.stride[i], s_big[4 - dims + i] = sb.stride[i];
  // The axis index moves by the same right alignment. Axis 0 of a 2-D blob becomes index 2.
  const int a = 4 - dims + axis;
  auto* ps = static_cast<float*>(small.data);
  // Moves the big blob's base pointer to the first slot of this block along the axis. Every other
  // index then lines up with the small blob's.
  auto* pb = static_cast<float*>(big.data) + static_cast<size_t>(offset) * s_big[a];
  // Walks every row of the small blob's extents and copies its innermost run of e[3] floats in one
  // memcpy. The big blob's row starts come from its own strides.
  for (int i0 = 0; i0 < e[0]; i0++)
    for (int i1 = 0; i1 < e[1]; i1++)
      for (int i2 = 0; i2 < e[2]; i2++) {
        float* rs = ps + i0 * s_small[0] + i1 * s_small[1] + i2 * s_small[2];
        float* rb = pb + i0 * s_big[0] + i1 * s_big[1] + i2 * s_big[2];
        if (into_big)
          std::memcpy(rb, rs, sizeof(float) * e[3]);
        else
          std::memcpy(rs, rb, sizeof(float) * e[3]);
      }
}

// Each pixel's channels of every blob in turn, for blobs of one channel block each.
void concat_pixels(const std::vector<Mat>& bottoms, int channels, Mat& top, const Option& opt) {
  // The first blob gives the width and height. The output is one channel of w*h pixels, each
  // holding `channels` floats.
  const Mat& first = bottoms[0];
  const size_t pixels = static_cast<size_t>(first.w) * first.h;
  top.create(first.w, first.h, 1, sizeof(float) * channels, channels);
  if (top.empty()) return;
  float* out = top;
#pragma omp parallel for num_threads(opt.num_threads)
  // Pixel i's run in the output starts at i*channels. Each input adds its own elempack floats, so
  // packs of 4 and 8 give 12 floats per pixel, first 4 then 8.
  for (long long i = 0; i < static_cast<long long>(pixels); i++) {
    float* o = out + static_cast<size_t>(i) * channels;
    for (const Mat& m : bottoms) {
      o = std::copy_n(static_cast<const float*>(m.data) + static_cast<size_t>(i) * m.elempack, m.elempack, o);
    }
  }
}

// Whole channel blocks of every blob in order.
void concat_blocks(const std::vector<Mat>& bottoms, int blocks, Mat& top, const Option& opt) {
  const Mat& first = bottoms[0];
  const size_t pixels = static_cast<size_t>(first.w) * first.h;
  top.create(first.w, first.h, blocks, first.elemsize, first.elempack);
  if (top.empty()) return;
  // Maps each output block q to its source blob and that blob's channel. With blobs of 2 and 3
  // channels, q = 3 is channel 1 of the second blob.
  std::vector<const Mat*> source(blocks);
  std::vector<int> index(blocks);
  for (size_t i = 0, q = 0; i < bottoms.size(); i++)
    for (int k = 0; k < bottoms[i].c; k++, q++) source[q] = &bottoms[i], index[q] = k;
#pragma omp parallel for num_threads(opt.num_threads)
  for (int q = 0; q < blocks; q++)
    std::memcpy(top.channel(q).data, source[q]->channel(index[q]).data, pixels * first.elemsize);
}

// Blocked 3-D blobs joined along channels, the result in their layout: whole
// channel blocks in order when all share a pack of 4, 8 or 16; each pixel's
// channels in turn when all hold their channels together per pixel (one
// channel, element pack = channels). False for any other mix.
bool concat_blocked_channels(const std::vector<Mat>& bottoms, int axis, Mat& top, const Option& opt) {
  const Mat& first = bottoms[0];
  // A true return means the join was handled here, possibly with no output. A false return sends
  // the caller to the unpacked path. Only blocked 3-D input joined on the channel axis is taken.
  if (first.dims != 3 || first.elempack == 1 || normalize_axis(axis, 3) != 0) return false;
  // The first blob's channel count picks the layout. With one channel, each blob's whole channel
  // set sits in a single per-pixel pack.
  const bool per_pixel = first.c == 1;
  long long block_sum = 0, channel_sum = 0;
  for (const Mat& m : bottoms) {
    // Every blob must be blocked float data of the first blob's width and height, otherwise the
    // general path handles it.
    if (m.dims != 3 || m.elemsize != 4u * m.elempack || m.w != first.w || m.h != first.h || m.elempack == 1)
      return false;
    // Per-pixel mode needs one channel per blob. Block mode needs the same pack of 4, 8 or 16 in
    // every blob.
    if (per_pixel ? m.c != 1 : (m.elempack != first.elempack || m.elempack % 4 != 0 || m.elempack > 16)) return false;
    // The sums are kept in long long so fits_int can reject a total that int cannot hold.
    block_sum += m.c;
    channel_sum += m.elempack;
  }
  int blocks = 0, channels = 0;
  if (!fits_int(block_sum, blocks) || !fits_int(channel_sum, channels)) {
    top.release();  // no output: more channels than a blob holds
    return true;
  }
  if (per_pixel)
    concat_pixels(bottoms, channels, top, opt);
  else
    concat_blocks(bottoms, blocks, top, opt);
  return true;
}

class Concat : public Layer {
 public:
  Concat() { support_packing = true; }
  int load_param(const ParamDict& pd) override {
    axis_ = pd.get(0, 0);
    return kOk;
  }
  int forward(const std::vector<Mat>& blocked, std::vector<Mat>& tops, const Option& opt) const override {
    if (blocked.empty() || tops.size() != 1) return kFailed;
    // An empty output from the blocked path becomes kNoBlob, not a failure.
    if (concat_blocked_channels(blocked, axis_, tops[0], opt)) return tops[0].empty() ? kNoBlob : kOk;
    std::vector<Mat> bottoms(blocked.size());
    for (size_t i = 0; i < blocked.size(); i++) {
      // Every input is unpacked to elempack 1 first, so copy_block can work on plain float
      // strides.
      convert_packing(blocked[i], bottoms[i], 1, opt);
      if (bottoms[i].empty()) return kNoBlob;
    }
    std::vector<Shape> shapes;
    for (const Mat& m : bottoms) {
      if (m.elemsize != 4 || m.elempack != 1) return kFailed;
      shapes.push_back(logical_shape(m));
    }
    // A negative axis is resolved against the first blob's dimension count, and a result below 0
    // fails. joined_extents then checks whether the shapes can be joined on that axis and gives
    // the output extents.
    const int axis = normalize_axis(axis_, shapes[0].dims);
    int extent[4];
    if (axis < 0 || !joined_extents(shapes, axis, extent)) return kFailed;
    create_logical(tops[0], shapes[0].dims, extent);
    if (tops[0].empty()) return kNoBlob;
    int offset = 0;
    // Blobs are placed back to back along the axis, each starting where the previous one's extent
    // ended.
    for (const Mat& m : bottoms) {
      copy_block(m, tops[0], axis, offset, true);
      offset += logical_shape(m).extent[axis];
    }
    return kOk;
  }

 private:
  int axis_ = 0;
};

class Slice : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    // The first parameter is an int array of output sizes, one per top. A float array fails,
    // because the sizes are read as ints.
    slices_ = pd.get(0, Mat());
    axis_ = pd.get(1, 0);
    if (slices_.empty() || pd.is_float_array(0)) return kFailed;
    return kOk;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option&) const override {
    // There must be exactly one input and exactly as many outputs as the size array has entries.
    if (bottoms.size() != 1 || tops.size() != static_cast<size_t>(slices_.w)) return kFailed;
    const Mat& in = bottoms[0];
    const Shape s = logical_shape(in);
    const int axis = normalize_axis(axis_, s.dims);
    if (axis < 0 || in.elemsize != 4 || in.elempack != 1) return kFailed;
    const int* sizes = static_cast<const int*>(slices_.data);
    int offset = 0;
    for (size_t i = 0; i < tops.size(); i++) {
      int size = sizes[i];
      // Not given: share what is left evenly among the remaining outputs.
      if (size == kSizeNotGiven) size = (s.extent[axis] - offset) / static_cast<int>(tops.size() - i);
      // The offset plus size is summed in long long. Any slice that is empty or runs past the
      // axis's end fails, and outputs already written stay filled.
      if (size <= 0 || static_cast<long long>(offset) + size > s.extent[axis]) return kFailed;
      int extent[4];
      for (int k = 0; k < s.dims; k++) extent[k] = s.extent[k];
      extent[axis] = size;
      create_logical(tops[i], s.dims, extent);
      if (tops[i].empty()) return kNoBlob;
      // Called with into_big false, so the output is filled from the input at the running offset.
      copy_block(tops[i], in, axis, offset, false);
      offset += size;
    }
    return kOk;
  }

 private:
  Mat slices_;
  int axis_ = 0;
};

}  // namespace

Layer* create_concat() { return new Concat(); }
Layer* create_slice() { return new Slice(); }

}  // namespace nn::cpu
