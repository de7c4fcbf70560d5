// read_image_wic: the decoder for files OpenCV cannot read. Here that is GIF
// through giflib; frame 0 only, at its own size.
#include <gif_lib.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "host/image/image_file.h"
#include "host/platform/regular_file.h"
#include "superres/image_decode.h"

namespace zenko {
namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Skips the sub-blocks of an extension; the transparent colour of a graphic
// control block is kept (the last one before the frame is the frame's).
bool readExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) return false;
    transparent = control.TransparentColor;
  }
  while (block != nullptr)
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// Rows of an interlaced frame arrive in four passes.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  return order;
}

// Reads records up to the first frame's descriptor, keeping the transparent
// colour of the extensions before it.
bool skipToFirstFrame(GifFileType* gif, int& transparent) {
  for (;;) {
    GifRecordType record{};
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
    if (record != EXTENSION_RECORD_TYPE || !readExtension(gif, transparent)) return false;
  }
}

// One row of palette indices as B, G, R (and A with a transparent colour) bytes.
void storeRow(const std::vector<GifPixelType>& line, const ColorMapObject& palette, int transparent, std::size_t c,
              unsigned char* out) {
  for (const GifPixelType index : line) {
    // An index past the palette has no colour: it reads as black.
    const GifColorType colour = index < palette.ColorCount ? palette.Colors[index] : GifColorType{0, 0, 0};
    out[0] = colour.Blue;
    out[1] = colour.Green;
    out[2] = colour.Red;
    if (c == 4) out[3] = index == transparent ? 0 : 255;
    out += c;
  }
}

}  // namespace

unsigned char* read_image_wic(const std::string& path, int& width, int& height, int& channels) {
  // giflib owns the descriptor from here on, failure included.
  UniqueFd file = openRegularFile(path);
  if (!file) return nullptr;
  GifHandle gif(DGifOpenFileHandle(file.release(), nullptr));
  if (!gif) return nullptr;

  int transparent = NO_TRANSPARENT_COLOR;
  if (!skipToFirstFrame(gif.get(), transparent)) return nullptr;
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* palette = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  const std::size_t w = frame.Width > 0 ? static_cast<std::size_t>(frame.Width) : 0;
  const std::size_t h = frame.Height > 0 ? static_cast<std::size_t>(frame.Height) : 0;
  if (palette == nullptr || w == 0 || h == 0 || w * h > kMaxImagePixels) return nullptr;

  const std::size_t c = transparent != NO_TRANSPARENT_COLOR ? 4 : 3;
  std::unique_ptr<unsigned char, decltype(&std::free)> pixels(static_cast<unsigned char*>(std::malloc(w * h * c)),
                                                              &std::free);
  if (!pixels) return nullptr;
  std::vector<GifPixelType> line(w);
  for (const int y : rowOrder(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return nullptr;
    storeRow(line, *palette, transparent, c, pixels.get() + static_cast<std::size_t>(y) * w * c);
  }
  width = frame.Width;
  height = frame.Height;
  channels = static_cast<int>(c);
  return pixels.release();
}

}  // namespace zenko
