#include "host/archive/model_archive_trailer.h"

#include "host/util/crc32.h"
#include "host/util/file_util.h"

namespace zenko {
namespace {

std::uint32_t littleEndianWord(const std::string& bytes, std::size_t at) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return word;
}

}  // namespace

std::optional<ModelArchiveTrailer> readTrailerWords(const std::filesystem::path& path) {
  ModelArchiveTrailer trailer;
  const auto words = readFileTail(path, kTrailerWordsSize, &trailer.fileSize);
  if (!words) return std::nullopt;
  trailer.length = littleEndianWord(*words, 0);
  trailer.crc = littleEndianWord(*words, 4);
  if (littleEndianWord(*words, 8) != (trailer.length ^ trailer.crc)) return std::nullopt;
  return trailer;
}

std::optional<std::string> readTrailerText(const std::filesystem::path& path, const ModelArchiveTrailer& trailer) {
  // 64-bit sums: a length near 4 GiB must not wrap round and pass.
  const std::uint64_t tail = std::uint64_t{trailer.length} + kTrailerWordsSize;
  if (tail > trailer.fileSize) return std::nullopt;
  auto text = readFileTail(path, tail);
  if (!text) return std::nullopt;
  text->resize(trailer.length);
  if (crc32(0, text->data(), text->size()) != trailer.crc) return std::nullopt;
  return text;
}

}  // namespace zenko
