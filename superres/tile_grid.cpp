#include "superres/tile_grid.h"

#include <algorithm>
#include <utility>

namespace zenko {

bool tile_selected(TileSelection selection, int index, int count) {
  return selection == TileSelection::All || (index % 3 == 0 && index + 2 < count);
}

void network_output_size(const TileRect& t, int scale, int k, bool keeps_padding, int& w, int& h) {
  w = (t.padded_w() - (keeps_padding ? 0 : t.pad_left + t.pad_left)) * scale;
  h = (t.padded_h() - (keeps_padding ? 0 : t.pad_top + t.pad_top)) * scale;
  if (k >= 4) std::swap(w, h);
}

TileGrid::TileGrid(int w, int h, int tilesize, int prepadding, int scale, TilePadding padding)
    : w_(w),
      h_(h),
      tilesize_(tilesize),
      prepadding_(prepadding),
      scale_(scale),
      padding_(padding),
      xtiles_((w + tilesize - 1) / tilesize),
      ytiles_((h + tilesize - 1) / tilesize) {}

int TileGrid::padding_after(int side) const {
  if (padding_ == TilePadding::Symmetric) return prepadding_;
  if (scale_ == 2 || scale_ == 4) return prepadding_ + side % 2;
  return prepadding_ + (side + 3) / 4 * 4 - side;
}

TileRect TileGrid::tile(int xi, int yi) const {
  TileRect t;
  t.xi = xi;
  t.yi = yi;
  t.x0 = xi * tilesize_;
  t.y0 = yi * tilesize_;
  t.tw = std::min(t.x0 + tilesize_, w_) - t.x0;
  t.th = std::min(t.y0 + tilesize_, h_) - t.y0;
  t.pad_left = t.pad_top = prepadding_;
  t.pad_right = padding_after(t.tw);
  t.pad_bottom = padding_after(t.th);
  return t;
}

int TileGrid::rows_first(int yi) const {
  const TileRect t = tile(0, yi);
  int first = std::max(t.y0 - t.pad_top, 0);
  // Rows past the bottom edge mirror back up, possibly above the context.
  for (int y = h_; y < t.y0 + t.th + t.pad_bottom; ++y) first = std::min(first, mirror_index(y, h_));
  return first;
}

int TileGrid::rows_end(int yi) const {
  const TileRect t = tile(0, yi);
  int end = std::min(t.y0 + t.th + t.pad_bottom, h_);
  // Rows above the top edge mirror down, possibly below the context.
  for (int y = t.y0 - t.pad_top; y < 0; ++y) end = std::max(end, mirror_index(y, h_) + 1);
  return end;
}

}  // namespace zenko
