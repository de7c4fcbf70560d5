#pragma once
// Printed text made on the spot: lines and pages set in TrueType fonts from
// Debian's font packages, black on white, in the engine's 3-channel layout;
// and the character error rate of what was read from them.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zenko::test {

// Fonts of fonts-dejavu-core and fonts-liberation.
struct Font {
  const char* name;
  const char* file;
};
inline constexpr Font kDejaVuSans{"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
inline constexpr Font kDejaVuSerif{"DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"};
inline constexpr Font kDejaVuSansMono{"DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
inline constexpr Font kLiberationSans{"Liberation Sans",
                                      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
inline constexpr Font kLiberationSerif{"Liberation Serif",
                                       "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"};

// A few paragraphs of plain English prose, every character among the
// recogniser's keys, words separated by single spaces.
extern const char* const kSampleProse;

// One line in `font` at `pixels` pixels, cut around its ink with a margin of
// a quarter of the ink's height on every side, as a text detector's box
// would hold it. Empty when the font cannot be loaded.
cv::Mat renderFontLine(const Font& font, int pixels, const std::string& text);

// A page of `size` filled with kSampleProse from its first word (and again
// from the start when it runs out): lines as wide as fit inside `margin`
// pixels on either side, `pitch` pixels apart, as many as fit above the
// bottom margin.
struct PrintedPage {
  cv::Mat image;                   // empty when the font cannot be loaded
  std::vector<std::string> lines;  // the text of each line, top to bottom
};
PrintedPage printedPage(const Font& font, int pixels, cv::Size size, int margin, int pitch);

// Edit distance (insertions, deletions, substitutions of Unicode code points)
// from `read` to `truth`, divided by the code points of `truth`; `read`
// counts whole when `truth` is empty.
double characterErrorRate(const std::string& read, const std::string& truth);

}  // namespace zenko::test
