/*
 * Writes a single-frame GIF from a GifSpec with giflib. It first writes the screen descriptor with
 * the global palette. Next comes an optional graphics control extension naming the transparent
 * index. Last come the frame's rows, top to bottom or in the spec's interlaced order. Any failed
 * step fails the test after the file is closed.
 */
#include "tests/superres/gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

namespace zenko::test {

void writeGif(const std::filesystem::path& path, const GifSpec& spec) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  std::vector<GifColorType> colours;
  for (const GifColour& c : spec.palette) colours.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifSetGifVersion(gif, true);
  // Screen size falls back to the frame's when zero; 8 is the colour resolution and 0 the
  // background index passed to giflib.
  bool ok =
      map != nullptr && EGifPutScreenDesc(gif, spec.screen_width ? spec.screen_width : spec.width,
                                          spec.screen_height ? spec.screen_height : spec.height, 8, 0, map) == GIF_OK;
  if (ok && spec.transparent >= 0) {
    GraphicsControlBlock control{};
    control.TransparentColor = spec.transparent;
    GifByteType block[4];
    const size_t length = EGifGCBToExtension(&control, block);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block) == GIF_OK;
  }
  const bool interlaced = !spec.interlaced_rows.empty();
  ok = ok && EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, interlaced, nullptr) == GIF_OK;
  std::vector<int> rows = spec.interlaced_rows;
  // Non-interlaced frames write rows 0..height-1 in order; interlaced ones write exactly the rows
  // listed, in that order.
  for (int y = 0; !interlaced && y < spec.height; ++y) rows.push_back(y);
  for (const int y : rows) {
    std::vector<GifPixelType> line(spec.indexes.begin() + y * spec.width, spec.indexes.begin() + (y + 1) * spec.width);
    ok = ok && EGifPutLine(gif, line.data(), spec.width) == GIF_OK;
  }
  // The close comes before && ok so it always runs and frees the handle, even after an earlier
  // step failed.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  ASSERT_TRUE(ok) << "cannot write " << path;
}

}  // namespace zenko::test
