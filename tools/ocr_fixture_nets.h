#pragma once
// The OCR engine's three networks and keys file, made so that their results
// are known exactly: dark coloured bars on white are found as text, each
// line is read as the key of its bar's colour, and a line of the third
// colour is called upside down.
#include <filesystem>
#include <string>

namespace zenko::tools {

// A bar colour in stored channel order and the key it reads as.
struct OcrFixtureColour {
  unsigned char pixel[3];
  const char* key;
};

inline constexpr OcrFixtureColour kOcrFixtureColours[3] = {
    {{160, 20, 20}, "R"}, {{20, 140, 20}, "G"}, {{20, 20, 160}, "B"},  // lines of this colour are classed upside down
};

enum class OcrFixtureSize {
  // Only the exact paths: fast enough for the tests.
  Small,
  // Beside each exact path, convolution stacks of a real network's shape and
  // cost whose result is multiplied by zero, and a recogniser with 6625
  // classes: for measurements. The results are those of Small.
  Realistic,
};

// Writes det, cls and rec (.param and .bin) and keys.txt into `folder`;
// false when a file cannot be written.
bool writeOcrFixtureModels(const std::filesystem::path& folder, OcrFixtureSize size);

}  // namespace zenko::tools
