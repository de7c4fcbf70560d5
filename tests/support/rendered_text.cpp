#include "tests/support/rendered_text.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <sstream>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "host/util/text_encoding.h"

namespace zenko::test {

const char* const kSampleProse =
    "The harbour town woke slowly on winter mornings. Before the first bus left the square, the baker had already "
    "sold two trays of bread, and the newsagent was counting bundles of papers that had arrived by the night train. "
    "Fishing boats came in with the tide at about half past seven, and by eight the market hall was full of noise: "
    "prices called out, crates dragged across wet stone, gulls arguing over scraps near the open doors. Visitors "
    "were rare in January, so most of the talk was about the weather, the price of diesel and the new ferry "
    "timetable, which nobody liked. The ferry now left at 9.15 instead of 8.40, and the last one back was at 17.30, "
    "far too early for anyone who worked in the city. A petition with 1,284 signatures had been sent to the council "
    "in November; the reply, three pages long, said that the matter was under review. In the library above the post "
    "office, an old map of the coast hung beside the window. It showed the lighthouse, the salt pans and a road to "
    "the north that had washed away in 1953. Children on school visits liked to find their own streets on it and "
    "were always surprised how small the town had been. The librarian kept a box of postcards from every decade, "
    "sorted by year, and would lend them to anyone who promised to bring them back within a week. Most people did.";

namespace {

cv::Ptr<cv::freetype::FreeType2> load(const Font& font) {
  if (!std::filesystem::exists(font.file)) return nullptr;
  cv::Ptr<cv::freetype::FreeType2> face = cv::freetype::createFreeType2();
  face->loadFontData(font.file, 0);
  return face;
}

// `origin` is the left end of the text's baseline.
void draw(cv::freetype::FreeType2& face, cv::Mat& image, const std::string& text, cv::Point origin, int pixels) {
  face.putText(image, text, origin, pixels, cv::Scalar::all(0), -1, cv::LINE_AA, true);
}

int textWidth(cv::freetype::FreeType2& face, const std::string& text, int pixels) {
  int baseline = 0;
  return face.getTextSize(text, pixels, -1, &baseline).width;
}

}  // namespace

cv::Mat renderFontLine(const Font& font, int pixels, const std::string& text) {
  const cv::Ptr<cv::freetype::FreeType2> face = load(font);
  if (!face) return {};
  // Room on every side, then cut to the ink that was drawn.
  cv::Mat canvas(5 * pixels, textWidth(*face, text, pixels) + 4 * pixels, CV_8UC3, cv::Scalar::all(255));
  draw(*face, canvas, text, {2 * pixels, 3 * pixels}, pixels);
  cv::Mat gray;
  cv::cvtColor(canvas, gray, cv::COLOR_BGR2GRAY);
  const cv::Rect ink = cv::boundingRect(gray < 255);
  if (ink.empty()) return {};
  const int margin = std::max(1, ink.height / 4);
  const cv::Rect cut(ink.x - margin, ink.y - margin, ink.width + 2 * margin, ink.height + 2 * margin);
  return canvas(cut & cv::Rect({}, canvas.size())).clone();
}

PrintedPage printedPage(const Font& font, int pixels, cv::Size size, int margin, int pitch) {
  const cv::Ptr<cv::freetype::FreeType2> face = load(font);
  if (!face) return {};
  PrintedPage page{cv::Mat(size, CV_8UC3, cv::Scalar::all(255)), {}};
  const std::size_t count = static_cast<std::size_t>(std::max(0, (size.height - 2 * margin) / pitch));
  std::istringstream prose(kSampleProse);
  const std::vector<std::string> words{std::istream_iterator<std::string>(prose), {}};
  // From the start again when the prose runs out.
  for (std::size_t i = 0;; i = (i + 1) % words.size()) {
    const std::string& word = words[i];
    if (!page.lines.empty() && textWidth(*face, page.lines.back() + " " + word, pixels) <= size.width - 2 * margin) {
      page.lines.back() += " " + word;
    } else if (page.lines.size() < count) {
      page.lines.push_back(word);
    } else {
      break;
    }
  }
  for (std::size_t i = 0; i < page.lines.size(); ++i)
    draw(*face, page.image, page.lines[i], {margin, margin + pixels + static_cast<int>(i) * pitch}, pixels);
  return page;
}

double characterErrorRate(const std::string& read, const std::string& truth) {
  const std::wstring a = utf8ToWchar(read.c_str());
  const std::wstring b = utf8ToWchar(truth.c_str());
  if (b.empty()) return static_cast<double>(a.size());
  // One row of the edit-distance table at a time.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return static_cast<double>(row[b.size()]) / static_cast<double>(b.size());
}

}  // namespace zenko::test
