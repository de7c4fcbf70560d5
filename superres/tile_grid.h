#pragma once
// How an upscaler cuts an image into square tiles with context padding.
// A tile sees P pixels of context on its left and top and Pr, Pb on its
// right and bottom; positions outside the image are mirrored into it.
namespace zenko {

// Right and bottom padding: Real-CUGAN aligns the padded side for its
// network (to 4 at scales 1 and 3, to 2 at 2 and 4); Real-ESRGAN pads P.
enum class TilePadding { Aligned, Symmetric };

// The periodic mirror without repeating the edge sample (…, 2, 1, | 0, 1, 2,
// …, n-1, | n-2, …), period 2(n-1); every i lands in [0, n), and n = 1 gives 0.
inline int mirror_index(int i, int n) {
  if (n <= 1) return 0;
  const int period = 2 * (n - 1);
  i = i < 0 ? -i : i;
  i %= period;
  return i < n ? i : period - i;
}

// The tiles a pass visits: every tile, or the top-left tile of each 3 x 3
// block lying wholly inside the grid.
enum class TileSelection { All, SampledBlocks };
// Whether tile row or column `index` of `count` is visited.
bool tile_selected(TileSelection selection, int index, int count);

struct TileRect {
  int xi = 0, yi = 0;
  int x0 = 0, y0 = 0;  // first unpadded input pixel
  int tw = 0, th = 0;  // unpadded size
  int pad_left = 0, pad_top = 0, pad_right = 0, pad_bottom = 0;
  int padded_w() const { return tw + pad_left + pad_right; }
  int padded_h() const { return th + pad_top + pad_bottom; }
};

// The size of a network's output for copy k of a tile's TTA copies (copies
// 4-7 are transposed): the padded tile enlarged by scale, less scale·P on
// every side unless the network keeps the padding.
void network_output_size(const TileRect& t, int scale, int k, bool keeps_padding, int& w, int& h);

class TileGrid {
 public:
  TileGrid(int w, int h, int tilesize, int prepadding, int scale, TilePadding padding);

  int xtiles() const { return xtiles_; }
  int ytiles() const { return ytiles_; }
  TileRect tile(int xi, int yi) const;

  // The input rows [first, end) that the padded tiles of row yi read, the
  // mirrored positions included, so a mirror inside those rows equals the
  // mirror inside the image.
  int rows_first(int yi) const;
  int rows_end(int yi) const;

 private:
  int padding_after(int side) const;

  int w_, h_, tilesize_, prepadding_, scale_;
  TilePadding padding_;
  int xtiles_, ytiles_;
};

}  // namespace zenko
