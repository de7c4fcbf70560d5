#pragma once
// Writes small GIF files through giflib's encoder, for the decoder tests.
#include <filesystem>
#include <vector>

namespace zenko::test {

struct GifColour {
  unsigned char r, g, b;
};

struct GifSpec {
  int screen_width = 0;  // the logical screen; the frame's size when 0
  int screen_height = 0;
  int width = 0;  // frame 0
  int height = 0;
  std::vector<GifColour> palette;      // global; 2, 4, ... 256 entries
  std::vector<unsigned char> indexes;  // width × height, row by row
  int transparent = -1;                // the declared transparent index, or -1
  // Interlaced frames: the rows in the order the file stores them.
  std::vector<int> interlaced_rows;
};

// Fails the test when the file cannot be written.
void writeGif(const std::filesystem::path& path, const GifSpec& spec);

}  // namespace zenko::test
