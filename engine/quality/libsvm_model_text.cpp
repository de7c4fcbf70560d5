#include "engine/quality/libsvm_model_text.h"

#include <algorithm>
#include <charconv>

namespace zenko {
namespace {

// The first word of a line: up to the first blank.
std::string_view firstWord(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  return line.substr(0, line.find_first_of(" \t\r"));
}

}  // namespace

std::optional<std::size_t> libsvmModelLength(std::string_view bytes) {
  std::size_t position = 0;
  // The next line, up to its newline, and the position behind it; nothing
  // when no newline ends it within the bytes: its rest could lie beyond.
  const auto nextLine = [&]() -> std::optional<std::string_view> {
    const std::size_t end = bytes.find('\n', position);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = bytes.substr(position, end - position);
    position = end + 1;
    return line;
  };

  std::optional<long long> supportVectors;
  for (;;) {
    const std::optional<std::string_view> line = nextLine();
    if (!line) return std::nullopt;
    const std::string_view word = firstWord(*line);
    if (word == "SV") break;
    if (word == "total_sv") {
      std::string_view rest = line->substr(line->find("total_sv") + 8);
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
      long long count = -1;
      std::from_chars(rest.data(), rest.data() + rest.size(), count);
      supportVectors = count;
    }
  }
  if (!supportVectors || *supportVectors < 0) return std::nullopt;
  for (long long i = 0; i < *supportVectors; ++i) {
    if (!nextLine()) return std::nullopt;
  }
  return position;
}

}  // namespace zenko
