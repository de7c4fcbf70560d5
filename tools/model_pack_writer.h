#pragma once
// Writes model packs for the tests and the modelpack program: JSON, param and
// weights entries, each plain or scrambled, with extra header and record
// bytes. fields() gives the header and records a well-formed pack gets;
// bytes() and save() also take them changed, to write a malformed pack.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "modelpack/model_pack_format.h"

namespace zenko::tools {

struct ModelPackFields {
  ModelPackHeader header;
  std::vector<ModelPackEntry> records;  // one per entry, in entry order
};

class ModelPackWriter {
 public:
  // Appends an entry of `type` (kJsonEntry, kWeightsEntry, kParamEntry);
  // `extra` follows its record.
  ModelPackWriter& add(int type, std::string bytes, bool scrambled, std::string extra = {});
  // As add with a file's bytes; false when the file cannot be read.
  bool addFile(int type, const std::filesystem::path& file, bool scrambled);
  // Header bytes after the first 28: `bytes`, then `zeros` zero bytes, which
  // save() leaves as a hole in the file.
  ModelPackWriter& headerExtra(std::string bytes, std::uint64_t zeros = 0);

  ModelPackFields fields() const;

  // The pack with the given fields written as they are; each entry's extra
  // bytes and data still follow its record in full.
  std::string bytes() const { return bytes(fields()); }
  std::string bytes(const ModelPackFields& fields) const;
  // False when the file cannot be written.
  bool save(const std::filesystem::path& path) const { return save(path, fields()); }
  bool save(const std::filesystem::path& path, const ModelPackFields& fields) const;

 private:
  struct Entry {
    int type;
    bool scrambled;
    std::string data;  // as stored
    std::string extra;
  };
  // Hands each piece of the file to `put`, and each run of header zeros to `skip`, in order.
  template <typename Put, typename Skip>
  bool emit(const ModelPackFields& fields, Put put, Skip skip) const;

  std::vector<Entry> entries_;
  std::string headerExtra_;
  std::uint64_t headerZeros_ = 0;
};

}  // namespace zenko::tools
