/*
 * Checks TileGrid's split of an image into tiles with padding context. It covers tile sizes at the
 * right and bottom edges, and bottom and right padding under Aligned versus Symmetric. It also
 * checks that each tile row's uploaded range holds every mirrored row the tile reads. Last, it
 * checks that mirror_index reflects out-of-range indices about the edge sample without repeating
 * it.
 */
#include "superres/tile_grid.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(TileGrid, ThousandBySixHundredAtTile400) {
  // 1000 across at tile 400 leaves columns 400, 400 and 200; 600 down leaves rows 400 and 200;
  // every tile keeps the full 18 on its right and bottom.
  const TileGrid grid(1000, 600, 400, 18, 2, TilePadding::Aligned);
  ASSERT_EQ(grid.xtiles(), 3);
  ASSERT_EQ(grid.ytiles(), 2);
  const int widths[] = {400, 400, 200}, heights[] = {400, 200};
  for (int yi = 0; yi < 2; ++yi)
    for (int xi = 0; xi < 3; ++xi) {
      const TileRect t = grid.tile(xi, yi);
      EXPECT_EQ(t.tw, widths[xi]);
      EXPECT_EQ(t.th, heights[yi]);
      EXPECT_EQ(t.pad_right, 18);
      EXPECT_EQ(t.pad_bottom, 18);
    }
  // The last tile's output starts at 1600 and is min(800, 2000 - 1600) wide.
  EXPECT_EQ(grid.tile(2, 0).x0 * 2, 1600);
  EXPECT_EQ(grid.tile(2, 0).tw * 2, 400);
}

TEST(TileGrid, RightAndBottomPaddingAlignByScale) {
  struct Case {
    // pad_after is the expected Aligned right and bottom padding for the single tile; Symmetric
    // must keep the requested padding unchanged in every case.
    int side, scale, padding, pad_after;
  } cases[] = {
      {101, 2, 18, 19}, {101, 3, 14, 17}, {101, 4, 12, 13}, {101, 1, 10, 13},
      {400, 2, 18, 18}, {400, 3, 14, 14}, {102, 3, 14, 16}, {102, 1, 10, 12},
  };
  for (const Case& c : cases) {
    const TileRect t = TileGrid(c.side, c.side, 400, c.padding, c.scale, TilePadding::Aligned).tile(0, 0);
    EXPECT_EQ(t.pad_right, c.pad_after) << c.side << " at scale " << c.scale;
    EXPECT_EQ(t.pad_bottom, c.pad_after) << c.side << " at scale " << c.scale;
    EXPECT_EQ(TileGrid(c.side, c.side, 400, c.padding, c.scale, TilePadding::Symmetric).tile(0, 0).pad_right,
              c.padding);
  }
}

TEST(TileGrid, UploadedRowsHoldEveryMirroredRowATileReads) {
  // Short last rows (33 = 32 + 1) reflect their bottom padding above their
  // own context; images shorter than the padding wrap periodically.
  for (int h : {1, 2, 5, 33, 35, 70, 401})
    for (int scale : {1, 2, 3, 4})
      for (int tile : {32, 400}) {
        const TileGrid grid(7, h, tile, 18, scale, TilePadding::Aligned);
        for (int yi = 0; yi < grid.ytiles(); ++yi) {
          const TileRect t = grid.tile(0, yi);
          // Walks every row the tile reads, from the top of its top padding to the end of its
          // bottom padding, mapping out-of-range rows back into the image.
          for (int y = t.y0 - t.pad_top; y < t.y0 + t.th + t.pad_bottom; ++y) {
            const int row = mirror_index(y, h);
            ASSERT_GE(row, grid.rows_first(yi)) << h << " " << scale << " " << tile << " " << y;
            ASSERT_LT(row, grid.rows_end(yi)) << h << " " << scale << " " << tile << " " << y;
          }
          // Without more than the context where none is needed.
          if (t.y0 + t.th + t.pad_bottom <= h && t.y0 >= t.pad_top) {
            EXPECT_EQ(grid.rows_first(yi), t.y0 - t.pad_top);
            EXPECT_EQ(grid.rows_end(yi), t.y0 + t.th + t.pad_bottom);
          }
        }
      }
}

TEST(TileGrid, MirrorIsPeriodicWithoutRepeatingTheEdge) {
  // -18 reflects to 18 and 40 to 38, because the edge rows 0 and 39 are not repeated.
  EXPECT_EQ(mirror_index(-18, 40), 18);
  EXPECT_EQ(mirror_index(40, 40), 38);
  EXPECT_EQ(mirror_index(-7, 1), 0);
  // With 2 rows the period is 2, so indices alternate 1, 0 from -3 on.
  const int side2[] = {1, 0, 1, 0, 1, 0};  // -3 .. 2
  for (int i = -3; i < 3; ++i) EXPECT_EQ(mirror_index(i, 2), side2[i + 3]) << i;
  // With 5 rows the period is 8: 0..4 forward, then 3..1 back, then again.
  const int side5[] = {2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 0, 1};  // -2 .. 9
  for (int i = -2; i < 10; ++i) EXPECT_EQ(mirror_index(i, 5), side5[i + 2]) << i;
}

}  // namespace
}  // namespace zenko
