#pragma once
// One opened model-pack entry. Each entry holds its own read-only handle on
// the pack, so entries of one pack can be read from different threads. A
// plain entry is read from that file at its offset; a scrambled one is read
// whole into memory and unscrambled there, with a NUL behind its bytes.
// No entry larger than kMaxWholeEntryBytes is ever read whole.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "modelpack/model_pack_format.h"
#include "modelpack/style_list.h"
#include "nn/data_reader.h"

namespace zenko {

// Far above any network or document a pack holds, far below what a pack
// declaring a huge entry would have the service allocate.
inline constexpr std::uint64_t kMaxWholeEntryBytes = std::uint64_t{512} << 20;

class QuorixModelData {
 public:
  // Null when the pack cannot be opened, the record's storage is unknown,
  // its bytes are no longer all in the file, or it is scrambled and larger
  // than kMaxWholeEntryBytes.
  static std::shared_ptr<QuorixModelData> open(const std::filesystem::path& packPath, const ModelPackEntry& record);

  ~QuorixModelData();
  QuorixModelData(const QuorixModelData&) = delete;
  QuorixModelData& operator=(const QuorixModelData&) = delete;

  // 0: the bytes are read from the file; 1: they are in memory.
  int storage() const { return storage_; }
  bool inMemory() const { return storage_ == 1; }
  // The unscrambled bytes and a NUL (in memory only, else null).
  const char* data() const { return data_.get(); }
  std::int64_t offset() const { return offset_; }
  std::int64_t size() const { return size_; }
  const std::filesystem::path& packPath() const { return packPath_; }
  // The pack, opened for reading; a plain entry's file stands at its offset
  // when handed out.
  FILE* file() const { return file_; }

  // A reader over the entry's bytes and nothing beyond them: the memory, or
  // the file positioned at the offset. Null when the file cannot be positioned.
  std::unique_ptr<nn::DataReader> reader() const;
  // All the entry's bytes, read through reader(); nothing when they cannot be
  // read or are more than kMaxWholeEntryBytes.
  std::optional<std::string> bytes() const;

  // The style list from an entry held in memory; false for a plain entry.
  // Malformed text raises the JSON library's exceptions.
  bool parseStyleList(StyleList& out) const;

 private:
  QuorixModelData() = default;

  int storage_ = 1;
  std::unique_ptr<char[]> data_;
  std::int64_t offset_ = 0;
  std::int64_t size_ = 0;
  std::filesystem::path packPath_;
  FILE* file_ = nullptr;
};

}  // namespace zenko
