#pragma once
// The JSON text appended to a model archive, closed by three little-endian
// 32-bit words: {length, CRC-32 of the text, length XOR CRC}.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zenko {

inline constexpr std::uint64_t kTrailerWordsSize = 12;

struct ModelArchiveTrailer {
  std::uint32_t length = 0;  // bytes of JSON text before the words
  std::uint32_t crc = 0;     // CRC-32 of that text
  std::uint64_t fileSize = 0;
};

// The closing words of the file at `path`: nothing when it cannot be read,
// is shorter than the words, or its check word is not length XOR crc.
std::optional<ModelArchiveTrailer> readTrailerWords(const std::filesystem::path& path);

// The JSON text the words describe: nothing when it does not fit in the file
// or fails its CRC-32.
std::optional<std::string> readTrailerText(const std::filesystem::path& path, const ModelArchiveTrailer& trailer);

}  // namespace zenko
