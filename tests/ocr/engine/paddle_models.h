#pragma once
// The real converted OCR networks in ../shared/models/paddleocr and
// ../shared/models/ppocrv4 (read from there, never copied into the
// repository), copies of them with the blob names the engine uses, and lines
// of plain English text to read.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace zenko::test {

std::filesystem::path paddleModel(const std::string& file);
// The PP-OCRv4 detector and recogniser (blobs already "input" / "output")
// and their keys, which read real text at the engine's line height.
std::filesystem::path ppocrv4Model(const std::string& file);

// Writes `model`.param into `dir` as `name`.param with every blob named by
// a pair's first renamed to its second, and links `model`.bin beside it as
// `name`.bin. Returns the path the engine loads (dir / name).
std::string engineCopy(const std::filesystem::path& dir, const std::string& model, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& renames);

// One line of text, black on white, in a Hershey font, cut to its ink with a
// margin of a quarter of its height; 8-bit, 3 channels.
cv::Mat renderLine(const std::string& text);

// The lines one under the other on a white page of the given width, each
// `pitch` pixels below the last; `bands` gets each line's ink rows.
cv::Mat renderPage(const std::vector<std::string>& lines, int width, int pitch, std::vector<cv::Range>& bands);

}  // namespace zenko::test
